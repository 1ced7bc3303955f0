#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What staff may change: the lowest and highest byte per parameter offset.
struct StaffLimit {
    bool allowed = false;
    std::uint8_t low = 0, high = 255;
};

struct Config {
    std::string path; // the file it came from
    std::vector<ListenAddress> listen;
    std::string tlsCertificate, tlsKey;
    std::string usersFile = "/etc/melvaro/users";
    std::string auditFile; // empty: the audit trail lives in memory only
    // The web page's files, served at /.
    std::string webRoot = "/usr/share/melvaro/web";
    bool allowPlainHttp = false;
    int maxConnectionsPerAddress = 256;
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

// Names that are safe in a URL path segment: letters, digits, '-', '_', '.'.
bool IsUrlSafeName(std::string_view name);

} // namespace melvaro::venue
