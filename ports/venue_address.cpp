/*
 * Parses venue addresses typed as http(s)://HOST[:PORT][/rooms/NAME] into a VenueAddress and
 * writes them back out. Parse checks, in order, the scheme, the authority (no user, bracketed or
 * plain host, optional port) and then the path, whose room name has its %-escapes undone.
 * ParseVenueRoom requires the room and ParseVenueOrigin does not. Origin, RoomPath and Text
 * rebuild the strings with a lower-case host, an always-written port, brackets for IPv6 and the
 * room re-escaped.
 */
#include "venue_address.h"

namespace melvaro {

namespace {

// This handles ASCII only, with no locale, so bytes outside A to Z pass through unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

// Only the text side is lowered, so `prefix` must already be in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Lowered(text.substr(0, prefix.size())) == prefix;
}

bool ValidService(std::string_view service) {
    // The five-digit cap keeps the number at most 99999, so the int cannot overflow. Leading zeros
    // pass and are kept as written ("0443").
    if (service.empty() || service.size() > 5) {
        return false;
    }
    int number = 0;
    for (char c : service) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 65535;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A path segment with its %XX escapes undone; nothing for a broken escape.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A % needs two characters after it: "ab%4" fails because i+2 is 4, the size.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2*16+15 = 47, a '/'. The slash check on the raw name runs first, so an
        // escaped slash can be part of a room name.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

constexpr const char* kShape = "a venue room is https://HOST:PORT/rooms/NAME (or http:// where the "
                               "service allows it)";

std::optional<VenueAddress> Parse(std::string_view text, bool needRoom, std::string* problem) {
    const auto fail = [problem](const std::string& why) -> std::optional<VenueAddress> {
        if (problem != nullptr) {
            *problem = why;
        }
        return std::nullopt;
    };
    // The check covers the raw text; decoded NULs are checked again after unescaping.
    if (text.find('\0') != std::string_view::npos) {
        return fail("it holds a NUL byte");
    }
    VenueAddress address;
    if (StartsWithIgnoringCase(text, "https://")) {
        text.remove_prefix(8);
    } else if (StartsWithIgnoringCase(text, "http://")) {
        address.tls = false;
        text.remove_prefix(7);
    } else {
        return fail(kShape);
    }
    // The authority runs to the first '/'. A '?' or '#' before any slash stays in it and is
    // rejected with the host or port.
    const std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? "" : text.substr(slash);
    if (authority.find('@') != std::string_view::npos) {
        return fail("a venue address takes no user name; log in with 'melvaro-ctl login'");
    }
    std::string_view host;
    std::string_view service;
    // "[::1]:8080" gives host "::1" and service "8080". "[::1]x" and "[::1]:" both fail.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return fail(kShape);
        }
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return fail(kShape);
            }
            service = after.substr(1);
            if (service.empty()) {
                return fail(kShape);
            }
        }
    } else {
        // A second colon in a plain host, as in "fe80::1", ends up in the service and gets the
        // bracket hint.
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            service = authority.substr(colon + 1);
            if (service.find(':') != std::string_view::npos) {
                return fail("an IPv6 HOST goes in brackets");
            }
            if (service.empty()) {
                return fail(kShape);
            }
        }
    }
    if (host.empty() || host.find_first_of(" \t?#%") != std::string_view::npos) {
        return fail(kShape);
    }
    if (!service.empty() && !ValidService(service)) {
        return fail("the port must be 1 to 65535");
    }
    address.host = Lowered(host);
    address.service = service.empty() ? (address.tls ? "443" : "80") : std::string(service);
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        if (needRoom) {
            return fail(kShape + std::string(": the room's NAME is missing"));
        }
        return address;
    }
    if (!path.starts_with("/rooms/")) {
        return fail(kShape);
    }
    const std::string_view name = path.substr(7);
    // "/rooms/a/b" fails here because a slash is left after the prefix.
    if (name.empty() || name.find_first_of("/?#") != std::string_view::npos) {
        return fail(kShape);
    }
    const auto room = Unescaped(name);
    // A non-empty name always decodes to something, so in practice this fails on a bad escape or a
    // "%00".
    if (!room || room->empty() || room->find('\0') != std::string::npos) {
        return fail("the room's NAME has a broken %-escape");
    }
    address.room = *room;
    return address;
}

// The unreserved characters of RFC 3986 stay; each other byte becomes %XX in upper-case hex, a
// space becoming "%20". A parsed "a%2Fb" (room "a/b") comes back as "a%2Fb".
std::string Escaped(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

} // namespace

std::string VenueAddress::Origin() const {
    // A colon can only be in an IPv6 host, since Parse rejects colons in an unbracketed host.
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "https://" : "http://") + (v6 ? "[" + host + "]" : host) + ":" +
           service;
}

std::string VenueAddress::RoomPath() const {
    return "/api/rooms/" + Escaped(room);
}

std::string VenueAddress::Text() const {
    return room.empty() ? Origin() : Origin() + "/rooms/" + Escaped(room);
}

bool LooksLikeVenueAddress(std::string_view text) {
    return StartsWithIgnoringCase(text, "https://") || StartsWithIgnoringCase(text, "http://");
}

std::optional<VenueAddress> ParseVenueRoom(std::string_view text, std::string* problem) {
    return Parse(text, true, problem);
}

std::optional<VenueAddress> ParseVenueOrigin(std::string_view text, std::string* problem) {
    return Parse(text, false, problem);
}

} // namespace melvaro
