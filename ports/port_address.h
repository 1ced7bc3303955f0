#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace melvaro {

// What a resolved port stands for. Besides a device path, a port may be a
// device on the network behind ser2net:
//   tcp://HOST:PORT      raw TCP; the line settings are ser2net's own;
//   rfc2217://HOST:PORT  telnet with the COM-PORT-OPTION; the link sets the line.
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]).
// A port may also be a room of a venue whose service holds the device:
//   https://HOST:PORT/rooms/NAME (or http://) (venue_address.h).
// Such a room is no port this layer opens: a front end talks to the service.
struct PortAddress {
    enum class Kind { Device, RawTcp, Rfc2217, VenueRoom };

    Kind kind = Kind::Device;
    std::string path;    // Device: the device path; VenueRoom: the address as given
    std::string host;    // network, venue: name or address, without brackets
    std::string service; // network, venue: the port number as text
    std::string room;    // VenueRoom: the room's name
    bool tls = false;    // VenueRoom: https

    // A device on the network behind ser2net.
    bool IsNetwork() const { return kind == Kind::RawTcp || kind == Kind::Rfc2217; }
    bool IsVenueRoom() const { return kind == Kind::VenueRoom; }
};

// Parses a resolved port. Anything without "scheme://" is a device path. A
// network address that is malformed (no host, no port, a port outside 1 to
// 65535) or has an unknown scheme, and any text that holds a NUL byte, gives
// nothing and sets `error` to the errno that names the fault (EINVAL, or
// EPROTONOSUPPORT for the scheme).
std::optional<PortAddress> ParsePortAddress(std::string_view text, int& error);

// What is wrong with a text that ParsePortAddress refuses, in a few words
// for a message ("an unknown scheme; use tcp:// or rfc2217://..."); empty
// when it parses.
std::string PortAddressProblem(std::string_view text);

} // namespace melvaro
