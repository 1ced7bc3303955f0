#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro::venue {

class Database;

// API tokens: what programs (melvaro-ctl, the desktop window, a home
// automation's script) sign in with instead of a password and a cookie.
// Each belongs to a user and acts with that user's role and limits as they
// are at each request. The secret is shown once, when made; the database
// keeps only its hash (the secret is 256 random bits, so a fast hash is
// enough: there is nothing to guess). Loop thread only.
class TokenStore {
public:
    // Every secret starts so, to tell it apart from a session's token.
    static constexpr std::string_view kPrefix = "mvt_";

    struct Token {
        std::int64_t id = 0;
        std::string user, name;
        std::string created;  // UTC, "2026-12-14T05:30:00Z"
        std::string lastUsed; // empty until used
    };

    // Makes or migrates the table; nothing with the reason.
    static std::unique_ptr<TokenStore> Open(Database& db, std::string& error);

    // A new token of `user` called `name`; its secret in `secret`. Nothing
    // with the reason when it cannot be written.
    std::optional<Token> Create(const std::string& user, const std::string& name,
                                std::string& secret, std::string& error);
    // The token a secret stands for (its last use noted), or nothing.
    std::optional<Token> Use(std::string_view secret);
    // Whether a secret is a token's, without noting a use (cheap: one look-up).
    bool Known(std::string_view secret);
    std::optional<Token> Find(std::int64_t id);
    // A user's tokens, or everyone's for an empty user, oldest first.
    std::vector<Token> List(const std::string& user = {});
    // False when there was no such token.
    bool Revoke(std::int64_t id);
    // Revokes the tokens of every user but those named; the ids revoked.
    std::vector<std::int64_t> KeepOnly(const std::vector<std::string>& users);
    // Whether a token still stands (cheap; for the live sockets' check).
    bool Alive(std::int64_t id);

private:
    explicit TokenStore(Database& db) : db_(db) {}

    Database& db_;
};

// The audit's name for a request made with a token: "ana (token 3: ha)".
std::string TokenActor(const std::string& user, std::int64_t id, const std::string& name);

} // namespace melvaro::venue
