#pragma once

#include <string>

namespace melvaro::venue_link {

// How one request to the service ended.
struct VenueOutcome {
    // The HTTP status; 0 when no answer came (no connection, TLS refused,
    // time-out, connection lost).
    int status = 0;
    // Empty on success; else the service's reason ({"error": ...}) or what
    // went wrong on the way, in a few words.
    std::string error;
    std::string body; // the answer's body as it came
    // The server's certificate was not trusted (neither by the system's
    // trust store nor by a pinned fingerprint): its SHA-256 fingerprint, for
    // a front end to show and, once the user accepts it, to pin.
    std::string untrustedFingerprint;

    bool Ok() const { return error.empty() && status >= 200 && status < 300; }
};

} // namespace melvaro::venue_link
