#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace melvaro {

// A room of a venue, reached through the venue's service instead of a
// cable: https://HOST:PORT/rooms/NAME, or http:// where the service allows
// plain HTTP (loopback). Without a port, 443 or 80. HOST is a name, an IPv4
// address or an IPv6 address in brackets.
struct VenueAddress {
    bool tls = true;
    std::string host;    // without brackets
    std::string service; // the port number as text
    std::string room;    // empty for a bare origin (melvaro-ctl login)

    // "https://host:port": what tokens and pinned certificates are kept
    // under. The host in lower case, an IPv6 address in brackets, the port
    // always written.
    std::string Origin() const;
    // "/api/rooms/NAME", the name escaped for a URL path.
    std::string RoomPath() const;
    // The address as a user would type it back.
    std::string Text() const;
};

// Whether a text is meant as a venue address at all (its scheme is http or
// https, in any case), whether or not it is well formed.
bool LooksLikeVenueAddress(std::string_view text);

// A room's address; nothing when malformed, with the fault in a few words.
std::optional<VenueAddress> ParseVenueRoom(std::string_view text, std::string* problem = nullptr);
// A service's origin with or without a room (a trailing "/" is fine).
std::optional<VenueAddress> ParseVenueOrigin(std::string_view text, std::string* problem = nullptr);

} // namespace melvaro
