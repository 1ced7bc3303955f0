#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/field_table.h"
#include "device/parameter_block.h"

namespace melvaro::venue {

// Where the service listens: an IP literal and a port, as "127.0.0.1:8080"
// or "[::]:8443".
struct ListenAddress {
    std::string host; // without brackets
    int port = 0;
    bool loopback = false;
    std::string text; // as configured
};

struct RoomConfig {
    std::string name;  // URL-safe id
    std::string title; // shown to people
    std::string port;  // any port form the link opens
};

// What staff may change of one parameter: the bytes they may set, and the
// readings at either end of that stretch as the field's readings are shown
// (`from` the lowest).
struct StaffLimit {
    bool allowed = false;
    std::bitset<256> bytes;
    std::uint8_t from = 0, to = 0;
};

// A field's bytes in the order its readings are shown, lowest first: byte
// order, but for the key shift, which runs from b4 (the lowest) through RST
// to #4 while its bytes hold #1-#4, RST, then b1-b4.
std::vector<std::uint8_t> ShownOrder(Field field);

// Where the venue's memory lives unless `state` says otherwise: under the
// unit, its state directory ($STATE_DIRECTORY); else $XDG_STATE_HOME/melvaro,
// else ~/.local/state/melvaro.
std::string DefaultStatePath();

struct Config {
    std::string path; // the file it came from
    std::vector<ListenAddress> listen;
    std::string tlsCertificate, tlsKey;
    std::string usersFile = "/etc/melvaro/users";
    // The venue's memory (sessions, the audit trail...): one SQLite file.
    // ":memory:" keeps it in memory only (tests).
    std::string state = DefaultStatePath();
    // An optional copy of the audit trail, one JSON line per entry; empty: none.
    std::string auditFile;
    // The zone the service's local times are in (an IANA name such as
    // "Asia/Shanghai"); empty: the system's.
    std::string timezone;
    // The web page's files, served at /.
    std::string webRoot = "/usr/share/melvaro/web";
    bool allowPlainHttp = false;
    int maxConnectionsPerAddress = 256;
    // Connections in all; 0: as many as the descriptor limit leaves room for
    // beside the rooms' ports and the service's files.
    int maxConnections = 0;
    // The names clients reach the service by (Host without the port,
    // lowercase; IPv6 without brackets). Loopback names always pass.
    std::vector<std::string> serverNames;
    // Reverse proxies whose X-Forwarded-For is believed: addresses or CIDR
    // blocks, as written ("127.0.0.1", "10.0.0.0/8", "::1").
    std::vector<std::string> trustedProxies;
    // How long a room whose network port another client took over waits
    // before taking it back.
    int takeoverWaitS = 60;
    std::vector<RoomConfig> rooms;
    std::array<StaffLimit, ParameterBlock::kSize> staff{};

    bool Tls() const { return !tlsCertificate.empty(); }
};

struct ConfigResult {
    std::optional<Config> config;
    std::string error; // "FILE:LINE: problem", one line
};

ConfigResult ParseConfig(std::string_view text, const std::string& path);
ConfigResult LoadConfig(const std::string& path);

// "127.0.0.1:8080", "[::1]:80": false with a reason for anything else.
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error);

// Whether `address` (an IP literal, as a peer's address is written) lies
// in one of `list`'s addresses or CIDR blocks. IPv4-mapped IPv6 addresses
// count as their IPv4 address.
bool AddressInList(const std::vector<std::string>& list, std::string_view address);

// Names that are safe in a URL path segment: letters, digits, '-', '_', '.'.
bool IsUrlSafeName(std::string_view name);

} // namespace melvaro::venue
