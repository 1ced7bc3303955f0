#pragma once

#include <string>

#include "venue_link/credentials.h"

namespace melvaro::venue_link {

// Credentials in a TOML file, one table per origin:
//   ["https://venue.example:8443"]
//   token = "mvt_..."
//   fingerprint = "AB:CD:..."
// The file is written with mode 0600 (a token is a password), through a
// temporary file and a rename, so a crash leaves the old file or the new one.
// A file that others may read is refused rather than used.
class TokenFile final : public CredentialStore {
public:
    explicit TokenFile(std::string path) : path_(std::move(path)) {}

    // $XDG_CONFIG_HOME/melvaro/tokens.toml, else ~/.config/melvaro/tokens.toml.
    static std::string DefaultPath();

    std::optional<Credentials> Find(const std::string& origin) override;
    bool Save(const std::string& origin, const Credentials& credentials,
              std::string& error) override;

    // Why the last Find found nothing though the file exists (unreadable,
    // malformed, open to others); empty otherwise.
    const std::string& Problem() const { return problem_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string problem_;
};

} // namespace melvaro::venue_link
