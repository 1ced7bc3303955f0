#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace melvaro::venue_link {

// What a front end holds for one service (by its origin): the API token, and
// the SHA-256 fingerprint of a certificate the user accepted for it (a
// venue's self-signed one), empty when the system's trust store decides.
struct Credentials {
    std::string token;
    std::string fingerprint; // "AB:CD:..." (FingerprintText's form)
};

// Where credentials are kept. melvaro-ctl keeps them in a file (TokenFile);
// the desktop window may keep tokens in the desktop's keyring instead. Each
// origin's entry is replaced whole.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual std::optional<Credentials> Find(const std::string& origin) = 0;
    // False with the reason.
    virtual bool Save(const std::string& origin, const Credentials& credentials,
                      std::string& error) = 0;
};

// A fingerprint as people compare it: 32 bytes in upper-case hex pairs
// separated by colons. Accepts upper or lower case, with or without colons,
// and an optional "SHA256:" in front; nothing for anything else.
std::optional<std::string> NormalizedFingerprint(std::string_view text);

// The environment's MELVARO_TOKEN when set and not empty; else the store's
// entry for the origin (nothing when it has none). A token from the
// environment keeps the store's pinned fingerprint.
std::optional<Credentials> CredentialsFor(CredentialStore& store, const std::string& origin);

} // namespace melvaro::venue_link
