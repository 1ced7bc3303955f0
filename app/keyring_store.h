#pragma once

#include <optional>
#include <string>

#include "venue_link/credentials.h"
#include "venue_link/token_file.h"

namespace melvaro {

// The window's credentials for venues: in the desktop's Secret Service
// (through qtkeychain), one entry per service origin holding its token and
// pinned certificate. Where no Secret Service answers (a desktop without
// one, a test machine's Xvfb), the file melvaro-ctl uses instead, so the
// window still keeps what the user gave it.
class CKeyringStore final : public venue_link::CredentialStore {
public:
    explicit CKeyringStore(std::string filePath = venue_link::TokenFile::DefaultPath());

    std::optional<venue_link::Credentials> Find(const std::string& origin) override;
    bool Save(const std::string& origin, const venue_link::Credentials& credentials,
              std::string& error) override;

    // False once the Secret Service was found missing: the file is used.
    bool UsesKeyring() const { return keyring_; }

    // The Secret Service's name for this program's entries.
    static constexpr const char* kService = "melvaro";

private:
    venue_link::TokenFile file_;
    bool keyring_ = true;
};

} // namespace melvaro
