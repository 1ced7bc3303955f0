/*
 * Reads the service's TOML configuration into a Config. Each top-level key has its own parser:
 * listen addresses, TLS and other file paths taken relative to the configuration's folder,
 * [[room]] entries, [staff] limits, proxies, server names and numeric limits. Helpers throw
 * Problem with a source line, and ParseConfig alone catches it and turns it into one "path:line:
 * message" error, so the first problem ends the parse and no partial Config is returned. After the
 * keys, ParseConfig checks rules that span settings: a default listen address, TLS certificate and
 * key given together, and no plain HTTP off loopback unless allowed. LoadConfig reads a file and
 * hands its text to ParseConfig.
 */
#include "melvarod/config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sets/set_text.h"
#include "sets/toml_parser.h"

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/outside_text.h"
#include "device/parameter_names.h"
#include "ports/port_address.h"
#include "ports/port_resolver.h"

namespace melvaro::venue {
namespace {

// Thrown by the parsing helpers and caught only in ParseConfig. `line` is where the offending node
// starts in the configuration's text.
struct Problem {
    int line;
    std::string message;
};

// toml++ keeps each node's source region; the line of its beginning is what messages cite.
int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// `key` only names the setting in the message; a number or a table where a text is expected is
// refused.
std::string Text(const toml::node& node, const char* key) {
    if (const auto* value = node.as_string()) {
        return value->get();
    }
    throw Problem{LineOf(node), std::string(key) + " must be a text in quotes"};
}

// An empty or absolute path is returned unchanged. Example: "cert.pem" in
// "/etc/melvaro/melvarod.toml" becomes "/etc/melvaro/cert.pem". A configuration path with no
// folder leaves the file relative to the working directory.
std::string Relative(const std::string& configPath, const std::string& file) {
    if (file.empty() || file.front() == '/') {
        return file;
    }
    return (std::filesystem::path(configPath).parent_path() / file).string();
}

// Fills config.staff from [staff]. Each key must be a known parameter name, with the nearest name
// suggested when it is not. The value is either a boolean or a two-element array of lowest and
// highest readings. Each array end may be a text, an integer or a float; all are turned into text
// and parsed as a reading of the field.
void ParseStaff(const toml::table& table, Config& config) {
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        const int line = LineOf(node);
        const std::optional<std::size_t> offset = OffsetOfName(name);
        if (!offset) {
            std::string message = "[staff]: unknown parameter '" + name + "'";
            if (const auto nearest = NearestNames(name); !nearest.empty()) {
                message += " (did you mean " + nearest.front() + "?)";
            }
            throw Problem{line, message};
        }
        StaffLimit& limit = config.staff[*offset];
        const Field field = FieldAtOffset(*offset).field;
        const std::vector<std::uint8_t> order = ShownOrder(field);
        // true and false both set every byte of the shown order and make from/to its first and
        // last entries; only `allowed` differs. With false, CheckChanges refuses the parameter
        // before looking at the bytes.
        if (const auto* flag = node.as_boolean()) {
            limit.allowed = flag->get();
            for (std::uint8_t byte : order) {
                limit.bytes.set(byte);
            }
            limit.from = order.front();
            limit.to = order.back();
            continue;
        }
        const auto* range = node.as_array();
        // Exactly two ends are required; one or three readings are refused at the key's line.
        if (range == nullptr || range->size() != 2) {
            throw Problem{line, "[staff]: " + name +
                                    " takes true, false or [lowest, highest] readings, e.g. "
                                    "[\"-30 dB\", \"0 dB\"]"};
        }
        std::uint8_t bytes[2];
        bool raw[2];
        for (std::size_t i = 0; i < 2; ++i) {
            const toml::node& end = *range->get(i);
            std::string text;
            if (const auto* s = end.as_string()) {
                text = s->get();
            } else if (const auto* n = end.as_integer()) {
                text = std::to_string(n->get());
            } else if (const auto* f = end.as_floating_point()) {
                std::ostringstream out;
                // A float is written with the stream's default six significant digits before it is
                // parsed as a reading, so 2.5 becomes "2.5".
                out << f->get();
                text = out.str();
            } else {
                throw Problem{LineOf(end), "[staff]: " + name + " needs readings"};
            }
            const ParsedReading parsed = ParseReading(field, text);
            if (!parsed.byte) {
                throw Problem{LineOf(end), "[staff]: " + name + " " + parsed.error};
            }
            bytes[i] = *parsed.byte;
            // "#N" is a raw byte unless it is how the field reads (the key
            // shift's #1-#4).
            const Reading reading = ReadingOf(field, *parsed.byte);
            // A "#N" counts as raw only when it is not how the field reads that byte, so the key
            // shift's own "#1"–"#4" go through the reading branch.
            raw[i] = text.starts_with('#') && (!reading.inRange || reading.value != text);
        }
        limit.allowed = true;
        const auto rank = [&order](std::uint8_t byte) -> std::ptrdiff_t {
            const auto at = std::find(order.begin(), order.end(), byte);
            // A byte's rank is its index in the shown order, or -1 when it lies outside the
            // field's range.
            return at == order.end() ? -1 : at - order.begin();
        };
        // Two raw ends are taken numerically in either order: every byte from the smaller to the
        // larger is set, and from/to are those two bytes.
        if (raw[0] && raw[1]) {
            // Two raw bytes mean the bytes between them, as they always have.
            const std::uint8_t low = std::min(bytes[0], bytes[1]);
            const std::uint8_t high = std::max(bytes[0], bytes[1]);
            for (int byte = low; byte <= high; ++byte) {
                limit.bytes.set(static_cast<std::size_t>(byte));
            }
            limit.from = low;
            limit.to = high;
            continue;
        }
        // Readings mean the readings between them as the field shows them:
        // ["b2", "#2"] of the key shift is b2, b1, RST, #1 and #2.
        const std::ptrdiff_t first = rank(bytes[0]);
        const std::ptrdiff_t second = rank(bytes[1]);
        // Only an end outside the shown order is refused here. A raw end whose byte lies inside
        // the field's range is ranked like a reading.
        if (first < 0 || second < 0) {
            throw Problem{line, "[staff]: " + name +
                                    " takes two readings, or two raw bytes #N, not one of each"};
        }
        const std::ptrdiff_t low = std::min(first, second);
        const std::ptrdiff_t high = std::max(first, second);
        // The span is taken by position in the shown order, not by byte value, so a non-ascending
        // order such as the key shift's yields the readings shown between the two ends.
        for (std::ptrdiff_t i = low; i <= high; ++i) {
            limit.bytes.set(order[static_cast<std::size_t>(i)]);
        }
        limit.from = order[static_cast<std::size_t>(low)];
        limit.to = order[static_cast<std::size_t>(high)];
    }
}

// What tells two ports apart: a device by the file it leads to (a
// /dev/serial/by-id link and its ttyUSB are one), a network port by host and
// port number whatever its scheme. Empty with `problem` set for a port the
// service could not open.
std::string PortIdentity(const std::string& port, std::string& problem) {
    // ResolvePort turns the room's port text into a device path or network address, and any
    // problem PortAddressProblem names ends the identity here.
    const std::string resolved = ResolvePort(port);
    problem = PortAddressProblem(resolved);
    if (!problem.empty()) {
        return {};
    }
    int error = 0;
    // The dereference relies on PortAddressProblem having accepted the address just above.
    const PortAddress address = *ParsePortAddress(resolved, error);
    if (address.IsNetwork()) {
        // Hosts are compared lowercased, so "SerialHost" and "serialhost" with the same service
        // give one identity, "serialhost:4001", whatever scheme either used.
        std::string host = address.host;
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return host + ":" + address.service;
    }
    std::error_code code;
    // weakly_canonical follows symlinks through the existing part of the path, so a by-id link and
    // the tty it points to match. If that fails, the path is only normalised lexically.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(address.path, code);
    return code ? std::filesystem::path(address.path).lexically_normal().string()
                : canonical.string();
}

// Reads each [[room]] table, with keys limited to name, title and port. Across all rooms it
// refuses a repeated name, and a port whose identity another room already has. A room without a
// title takes its name as title.
void ParseRooms(const toml::node& node, Config& config) {
    const auto* rooms = node.as_array();
    if (rooms == nullptr) {
        throw Problem{LineOf(node), "room must be written [[room]]"};
    }
    std::set<std::string> names;
    // The map keeps the first room per identity so the refusal can name it.
    std::map<std::string, std::string> ports; // identity -> the room that has it
    for (const toml::node& entry : *rooms) {
        const auto* table = entry.as_table();
        if (table == nullptr) {
            throw Problem{LineOf(entry), "room must be written [[room]]"};
        }
        RoomConfig room;
        int portLine = 0;
        for (const auto& [key, value] : *table) {
            if (key == "name") {
                room.name = Text(value, "name");
                if (!IsUrlSafeName(room.name)) {
                    throw Problem{LineOf(value), "room name '" + room.name +
                                                     "' may hold only letters, digits, '-', "
                                                     "'_' and '.'"};
                }
                // Names are checked as they are met, so the second room with the same name is
                // refused at its own name line.
                if (!names.insert(room.name).second) {
                    throw Problem{LineOf(value), "room name '" + room.name + "' is given twice"};
                }
            } else if (key == "title") {
                room.title = Text(value, "title");
            } else if (key == "port") {
                room.port = Text(value, "port");
                portLine = LineOf(value);
            } else {
                throw Problem{LineOf(value), "unknown room setting '" + std::string(key.str()) +
                                                 "' (a room has name, title and port)"};
            }
        }
        const int line = LineOf(entry);
        if (room.name.empty()) {
            throw Problem{line, "a room needs a name"};
        }
        if (room.port.empty()) {
            throw Problem{line, "room '" + room.name + "' needs a port"};
        }
        std::string problem;
        const std::string identity = PortIdentity(room.port, problem);
        if (!problem.empty()) {
            // portLine is the line of the port key; a room without a port has already been refused
            // above, so it is never 0 here.
            throw Problem{portLine,
                          "room '" + room.name + "': port '" + room.port + "': " + problem};
        }
        // Example: one room on a by-id link and another on the ttyUSB it leads to resolve to the
        // same canonical path, so the second room is refused.
        if (const auto [at, added] = ports.emplace(identity, room.name); !added) {
            throw Problem{portLine, "room '" + room.name + "' has the port of room '" + at->second +
                                        "' (" + identity + "): one device answers one room"};
        }
        if (room.title.empty()) {
            room.title = room.name;
        }
        config.rooms.push_back(std::move(room));
    }
}

// listen may be one address text or a list of them, and every address is appended to
// config.listen.
void ParseListen(const toml::node& node, Config& config) {
    const auto one = [&](const toml::node& item) {
        std::string error;
        auto address = ParseListenAddress(Text(item, "listen"), error);
        if (!address) {
            throw Problem{LineOf(item), error};
        }
        config.listen.push_back(std::move(*address));
    };
    if (const auto* list = node.as_array()) {
        for (const toml::node& item : *list) {
            one(item);
        }
        // The check comes after the loop, which does nothing for an empty list.
        if (list->empty()) {
            throw Problem{LineOf(node), "listen names no address"};
        }
    } else {
        one(node);
    }
}

// An IP literal as 16 bytes, IPv4 as its IPv4-mapped IPv6 form, so one
// comparison serves both.
struct Ip {
    // IPv4 is stored as ::ffff:a.b.c.d: ten zero bytes, two 0xff bytes, then the four address
    // bytes.
    std::array<unsigned char, 16> bytes{};
    // v4 records which form the text was in, so a prefix length written for IPv4 can be moved into
    // the 128-bit space.
    bool v4 = false;
};

std::optional<Ip> ParseIp(const std::string& text) {
    Ip ip;
    unsigned char four[4];
    if (inet_pton(AF_INET, text.c_str(), four) == 1) {
        ip.v4 = true;
        ip.bytes[10] = ip.bytes[11] = 0xff;
        std::copy(four, four + 4, ip.bytes.begin() + 12);
        return ip;
    }
    if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
        return ip;
    }
    return std::nullopt;
}

// "10.0.0.0/8", "::1", "fd00::/8": the block's first address and its prefix
// length in IPv6 bits.
struct Block {
    Ip ip;
    int bits = 128;
};

std::optional<Block> ParseBlock(const std::string& text, std::string& error) {
    const std::size_t slash = text.find('/');
    // Without a slash, substr takes the whole text.
    const std::optional<Ip> ip = ParseIp(text.substr(0, slash));
    if (!ip) {
        error = "'" + text + "' is no IP address or CIDR block (e.g. 127.0.0.1, 10.0.0.0/8, ::1)";
        return std::nullopt;
    }
    // No prefix means a single address: all 128 bits must match.
    Block block{*ip, 128};
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        const int most = ip->v4 ? 32 : 128;
        int bits = -1;
        if (!digits.empty() && digits.size() <= 3 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            bits = std::stoi(digits);
        }
        if (bits < 0 || bits > most) {
            error = "'" + text + "': the prefix length must be 0 to " + std::to_string(most);
            return std::nullopt;
        }
        block.bits = ip->v4 ? bits + 96 : bits;
    }
    return block;
}

bool InBlock(const Block& block, const Ip& ip) {
    for (int bit = 0; bit < block.bits; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((block.ip.bytes[bit / 8] & mask) != (ip.bytes[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

// Every item must be a text; the first item that is not stops the parse at its own line.
std::vector<std::string> Texts(const toml::node& node, const char* key) {
    const auto* list = node.as_array();
    if (list == nullptr) {
        throw Problem{LineOf(node), std::string(key) + " must be a list: [\"...\", ...]"};
    }
    std::vector<std::string> texts;
    for (const toml::node& item : *list) {
        texts.push_back(Text(item, key));
    }
    return texts;
}

// A name as a client writes it in Host: a DNS name or an IP literal,
// without the port. Kept lowercase, IPv6 without its brackets.
std::optional<std::string> ServerName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Brackets are stripped only when something sits between them.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    // A colon is allowed only in an IPv6 literal, so a name written with a port, such as
    // "example.org:443", is refused.
    if (name.find(':') != std::string::npos) {
        unsigned char buffer[16];
        if (inet_pton(AF_INET6, name.c_str(), buffer) == 1) {
            return name;
        }
        return std::nullopt;
    }
    // 253 is the longest DNS name in text form. IPv4 literals pass the character check below as
    // they are.
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') {
        return std::nullopt;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
            return std::nullopt;
        }
    }
    return name;
}

// The range is inclusive, and a float is refused just like an out-of-range integer. Every caller's
// bounds fit an int, so the cast keeps the value.
int Whole(const toml::node& node, const char* key, std::int64_t low, std::int64_t high,
          const char* unit = "") {
    const auto* number = node.as_integer();
    if (number == nullptr || number->get() < low || number->get() > high) {
        throw Problem{LineOf(node), std::string(key) + " must be " + std::to_string(low) + " to " +
                                        std::to_string(high) + unit};
    }
    return static_cast<int>(number->get());
}

// An IANA zone name as the system's zone files know it ("Europe/Berlin",
// "UTC"), without anything that could lead out of their folder.
bool KnownTimezone(const std::string& name) {
    // A leading '/' or a ".." would let the join below leave the zone folder.
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+';
        if (!ok) {
            return false;
        }
    }
    // TZDIR, when set and not empty, replaces the usual zone folder.
    const char* root = std::getenv("TZDIR");
    const std::filesystem::path file =
        std::filesystem::path(root != nullptr && *root != '\0' ? root : "/usr/share/zoneinfo") /
        name;
    std::error_code code;
    // is_regular_file follows symlinks, and any error, such as a missing file, counts as unknown.
    return std::filesystem::is_regular_file(file, code);
}

} // namespace

// The state file's path, looked up in order: STATE_DIRECTORY, then an absolute XDG_STATE_HOME,
// then HOME/.local/state, then a fixed path under /var/lib.
std::string DefaultStatePath() {
    // systemd may name several folders, separated by colons: the first is ours.
    if (const char* unit = std::getenv("STATE_DIRECTORY"); unit != nullptr && *unit != '\0') {
        // Example: "/var/lib/melvarod:/var/lib/other" gives "/var/lib/melvarod/melvarod.db".
        const std::string first(unit, std::strcspn(unit, ":"));
        return (std::filesystem::path(first) / "melvarod.db").string();
    }
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is passed over and HOME is used instead.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return "/var/lib/melvaro/melvarod.db";
    }
    return (base / "melvaro" / "melvarod.db").string();
}

bool AddressInList(const std::vector<std::string>& list, std::string_view address) {
    const std::optional<Ip> ip = ParseIp(std::string(address));
    if (!ip) {
        return false;
    }
    std::string ignored;
    for (const std::string& entry : list) {
        // Entries are parsed again on every call; ParseConfig refused bad trusted_proxies earlier,
        // so `ignored` matters only for lists checked nowhere else.
        if (const auto block = ParseBlock(entry, ignored); block && InBlock(*block, *ip)) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> ShownOrder(Field field) {
    // The key shift has a fixed shown order; every other field is shown from its min byte to its
    // max byte, ascending.
    if (field == Field::KeyShift) {
        return {9, 8, 7, 6, 5, 1, 2, 3, 4};
    }
    std::vector<std::uint8_t> order;
    for (int byte = FactsOf(field).min; byte <= FactsOf(field).max; ++byte) {
        order.push_back(static_cast<std::uint8_t>(byte));
    }
    return order;
}

bool IsUrlSafeName(std::string_view name) {
    // Names appear in URLs, so "." and ".." are refused as well as anything over 64 characters.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error) {
    ListenAddress address;
    address.text = text;
    std::string port;
    // The bracket form is required for IPv6: "[::1]:8080" gives host "::1" and port "8080".
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "listen address '" + text + "' is not [IPv6]:PORT";
            return std::nullopt;
        }
        address.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // Outside brackets there must be exactly one colon, so a bare IPv6 address such as
        // "::1:8080" is refused.
        if (colon == std::string::npos || text.find(':') != colon) {
            error = "listen address '" + text + "' is not HOST:PORT (e.g. 127.0.0.1:8080)";
            return std::nullopt;
        }
        address.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned char buffer[16];
    const bool v4 = inet_pton(AF_INET, address.host.c_str(), buffer) == 1;
    const bool v6 = !v4 && inet_pton(AF_INET6, address.host.c_str(), buffer) == 1;
    if (!v4 && !v6) {
        error = "listen address '" + text + "': '" + address.host +
                "' is no IP address (e.g. 127.0.0.1, 0.0.0.0, [::])";
        return std::nullopt;
    }
    // Any 127.x.x.x counts as IPv4 loopback. For IPv6 the comparison below decides, so "0:0::1"
    // counts as loopback too.
    address.loopback = v4 ? buffer[0] == 127 : address.host == "::1";
    if (v6) {
        static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        address.loopback = std::equal(buffer, buffer + 16, loop);
    }
    int value = 0;
    for (char c : port) {
        // value is checked before each digit is added, so it never grows beyond six digits.
        // Example: "70000" ends at 70000 and is refused below, while "7000000" turns to -1 at its
        // sixth digit.
        if (c < '0' || c > '9' || value > 65535) {
            value = -1;
            break;
        }
        value = value * 10 + (c - '0');
    }
    // An empty port and port 0 are refused along with anything that is not all digits.
    if (port.empty() || value < 1 || value > 65535) {
        error = "listen address '" + text + "': the port must be 1 to 65535";
        return std::nullopt;
    }
    address.port = value;
    return address;
}

ConfigResult ParseConfig(std::string_view text, const std::string& path) {
    ConfigResult result;
    Config config;
    config.path = path;
    try {
        // What the reader would crash on is refused first, as in a set's text.
        if (const auto unsafe = UnsafeTomlText(text, "nested deeper than any setting")) {
            throw Problem{unsafe->line, unsafe->message};
        }
        toml::table root;
        try {
            // parse errors are rethrown as Problem, so they leave through the same single catch
            // below.
            root = toml::parse(text, path);
        } catch (const toml::parse_error& error) {
            throw Problem{static_cast<int>(error.source().begin.line),
                          std::string(error.description())};
        }
        bool listenGiven = false;
        // Keys are handled in the table's order, and any key not named here is refused.
        for (const auto& [key, node] : root) {
            const int line = LineOf(node);
            if (key == "listen") {
                ParseListen(node, config);
                listenGiven = true;
            } else if (key == "tls_certificate") {
                config.tlsCertificate = Relative(path, Text(node, "tls_certificate"));
            } else if (key == "tls_key") {
                config.tlsKey = Relative(path, Text(node, "tls_key"));
            } else if (key == "users") {
                config.usersFile = Relative(path, Text(node, "users"));
            } else if (key == "web") {
                config.webRoot = Relative(path, Text(node, "web"));
            } else if (key == "audit") {
                config.auditFile = Relative(path, Text(node, "audit"));
            } else if (key == "state") {
                config.state = Text(node, "state");
                if (config.state.empty()) {
                    throw Problem{line, "state names no file"};
                }
                // ":memory:" is kept as written; any other state path is taken relative to the
                // configuration's folder.
                if (config.state != ":memory:") {
                    config.state = Relative(path, config.state);
                }
            } else if (key == "timezone") {
                config.timezone = Text(node, "timezone");
                // An empty timezone is accepted without the zone-file check.
                if (!config.timezone.empty() && !KnownTimezone(config.timezone)) {
                    throw Problem{line, "timezone '" + config.timezone +
                                            "' is no time zone this system knows (e.g. "
                                            "\"Asia/Shanghai\", \"Europe/Berlin\", \"UTC\")"};
                }
            } else if (key == "allow_plain_http") {
                const auto* flag = node.as_boolean();
                if (flag == nullptr) {
                    throw Problem{line, "allow_plain_http must be true or false"};
                }
                config.allowPlainHttp = flag->get();
            } else if (key == "max_connections_per_address") {
                config.maxConnectionsPerAddress =
                    Whole(node, "max_connections_per_address", 1, 100000);
            } else if (key == "max_connections") {
                config.maxConnections = Whole(node, "max_connections", 1, 1000000);
            } else if (key == "takeover_wait") {
                config.takeoverWaitS = Whole(node, "takeover_wait", 0, 3600, " seconds");
            } else if (key == "server_names") {
                for (const std::string& text : Texts(node, "server_names")) {
                    const auto name = ServerName(text);
                    if (!name) {
                        throw Problem{line, "server_names: '" + text +
                                                "' is no host name or IP address (write it "
                                                "without a port or scheme)"};
                    }
                    config.serverNames.push_back(*name);
                }
            } else if (key == "trusted_proxies") {
                for (const std::string& text : Texts(node, "trusted_proxies")) {
                    std::string error;
                    if (!ParseBlock(text, error)) {
                        throw Problem{line, "trusted_proxies: " + error};
                    }
                    config.trustedProxies.push_back(text);
                }
            } else if (key == "room") {
                ParseRooms(node, config);
            } else if (key == "staff") {
                const auto* table = node.as_table();
                if (table == nullptr) {
                    throw Problem{line, "staff must be a table: [staff]"};
                }
                ParseStaff(*table, config);
            } else {
                throw Problem{line, "unknown setting '" + std::string(key.str()) + "'"};
            }
        }
        if (!listenGiven) {
            config.listen.push_back(*ParseListenAddress("127.0.0.1:8080", result.error));
        }
        // Exactly one of the two is given, so root.get finds that one's node for the line.
        if (config.tlsCertificate.empty() != config.tlsKey.empty()) {
            const auto* node = root.get(config.tlsKey.empty() ? "tls_certificate" : "tls_key");
            throw Problem{LineOf(*node), "tls_certificate and tls_key go together"};
        }
        // Without TLS every listen address must be loopback unless allow_plain_http is true. The
        // default address is loopback, so a refused address always came from a listen key, and
        // root.get("listen") finds it.
        if (!config.Tls() && !config.allowPlainHttp) {
            for (const ListenAddress& address : config.listen) {
                if (!address.loopback) {
                    const auto* node = root.get("listen");
                    throw Problem{LineOf(*node),
                                  "plain HTTP on " + address.text +
                                      " would carry passwords in the clear: give "
                                      "tls_certificate and tls_key, listen on loopback, or set "
                                      "allow_plain_http = true"};
                }
            }
        }
    } catch (const Problem& problem) {
        // One line, whatever the file holds: what a message quotes from it
        // (a key, a character the reader choked on) is shown escaped.
        result.error =
            path + ":" + std::to_string(problem.line) + ": " + Escaped(problem.message, 1000);
        // On any Problem the result carries only the error, not a partial configuration.
        return result;
    }
    result.config = std::move(config);
    return result;
}

ConfigResult LoadConfig(const std::string& path) {
    // The file is read in binary mode, so the text ParseConfig sees is byte for byte what the file
    // holds.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // strerror(errno) reports why the stream could not be opened.
        return {std::nullopt, path + ": cannot read the configuration (" +
                                  std::string(std::strerror(errno)) + ")"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseConfig(text.str(), path);
}

} // namespace melvaro::venue
