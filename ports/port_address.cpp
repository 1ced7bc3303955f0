#include "port_address.h"

#include <cerrno>

#include "venue_address.h"

namespace melvaro {

namespace {

// ASCII-only case folding, so "TCP" or "Rfc2217" match the scheme names; bytes outside A to Z
// compare as they are, whatever the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Accepts one to five decimal digits naming 1 to 65535. The five-digit cap keeps `number` within
// an int: "99999" gives 99999 and is refused, "0" and an empty text are refused, and "+80" fails
// on its sign.
bool ValidService(std::string_view service) {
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

} // namespace

std::optional<PortAddress> ParsePortAddress(std::string_view text, int& error) {
    error = 0;
    // The system takes a path up to its first NUL: a NUL inside (a "\0"
    // escape in the settings file) would open another port than the one named.
    if (text.find('\0') != std::string_view::npos) {
        error = EINVAL;
        return std::nullopt;
    }
    const std::size_t mark = text.find("://");
    if (mark == std::string_view::npos) {
        PortAddress device;
        device.path = std::string(text);
        return device;
    }
    PortAddress address;
    if (LooksLikeVenueAddress(text)) {
        const std::optional<VenueAddress> venue = ParseVenueRoom(text);
        if (!venue) {
            // Without a room it is a web address, no port of any kind.
            error = text.find("/rooms/") == std::string_view::npos ? EPROTONOSUPPORT : EINVAL;
            return std::nullopt;
        }
        address.kind = PortAddress::Kind::VenueRoom;
        address.path = std::string(text);
        address.host = venue->host;
        address.service = venue->service;
        address.room = venue->room;
        address.tls = venue->tls;
        return address;
    }
    const std::string_view scheme = text.substr(0, mark);
    if (EqualsIgnoringCase(scheme, "tcp")) {
        address.kind = PortAddress::Kind::RawTcp;
    } else if (EqualsIgnoringCase(scheme, "rfc2217")) {
        address.kind = PortAddress::Kind::Rfc2217;
    } else {
        error = EPROTONOSUPPORT;
        return std::nullopt;
    }
    std::string_view rest = text.substr(mark + 3);
    // A trailing slash is what people type after a URL.
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    std::string_view host;
    std::string_view service;
    // Bracketed IPv6: for "[::1]:4001" close is 4, host is the 3 bytes "::1" and service is
    // "4001". A ']' that is missing, last, or not followed by ':' is EINVAL.
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = EINVAL;
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        service = rest.substr(close + 2);
    } else {
        // The last colon splits host from service, so "host:4001" gives "host" and "4001".
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            error = EINVAL;
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        service = rest.substr(colon + 1);
        // An IPv6 address needs its brackets, or its last group would pass for the port.
        if (host.find(':') != std::string_view::npos) {
            error = EINVAL;
            return std::nullopt;
        }
    }
    if (host.empty() || host.find_first_of("/ \t") != std::string_view::npos ||
        !ValidService(service)) {
        error = EINVAL;
        return std::nullopt;
    }
    address.host = std::string(host);
    address.service = std::string(service);
    return address;
}

// The NUL case is tested before the errno, because a NUL gives EINVAL, which alone cannot tell it
// from a malformed address.
std::string PortAddressProblem(std::string_view text) {
    int error = 0;
    if (ParsePortAddress(text, error)) {
        return {};
    }
    if (text.find('\0') != std::string_view::npos) {
        return "it holds a NUL byte";
    }
    // EPROTONOSUPPORT comes from a scheme other than tcp or rfc2217, or from a venue-looking
    // address without "/rooms/".
    if (error == EPROTONOSUPPORT) {
        return "an unknown scheme; use tcp:// or rfc2217://, or "
               "https://HOST:PORT/rooms/NAME for a venue's room";
    }
    std::string venueProblem;
    if (LooksLikeVenueAddress(text) && !ParseVenueRoom(text, &venueProblem)) {
        return venueProblem;
    }
    return "a network port is tcp://HOST:PORT or rfc2217://HOST:PORT, PORT 1 to 65535, an IPv6 "
           "HOST in brackets";
}

} // namespace melvaro
