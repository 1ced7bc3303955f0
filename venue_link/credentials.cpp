/*
 * Brings a fingerprint the user typed into one canonical form, and picks the credentials a front
 * end uses for an origin, letting a MELVARO_TOKEN from the environment take the token's place.
 */
#include "venue_link/credentials.h"

#include <cstdlib>

namespace melvaro::venue_link {

std::optional<std::string> NormalizedFingerprint(std::string_view text) {
    // The prefix is dropped only when more text follows it; "SHA256:" alone keeps its letters and
    // fails as not hex.
    if (text.size() > 7 && (text.substr(0, 7) == "SHA256:" || text.substr(0, 7) == "sha256:")) {
        text.remove_prefix(7);
    }
    std::string digits;
    for (const char c : text) {
        if (c == ':') {
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return std::nullopt;
        }
        // Lower-case hex is raised to upper case; digits and A-F pass unchanged.
        digits += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // Colons anywhere are skipped, so only the count of 64 hex digits (32 bytes) decides;
    // "AB:C:D..." still passes.
    if (digits.size() != 64) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out += (i == 0 ? "" : ":") + digits.substr(i, 2);
    }
    return out;
}

std::optional<Credentials> CredentialsFor(CredentialStore& store, const std::string& origin) {
    std::optional<Credentials> stored = store.Find(origin);
    const char* environment = std::getenv("MELVARO_TOKEN");
    if (environment != nullptr && *environment != '\0') {
        Credentials credentials;
        credentials.token = environment;
        if (stored) {
            credentials.fingerprint = stored->fingerprint;
        }
        return credentials;
    }
    // A stored entry with an empty token counts as none, even when it carries a fingerprint.
    if (stored && stored->token.empty()) {
        return std::nullopt;
    }
    return stored;
}

} // namespace melvaro::venue_link
