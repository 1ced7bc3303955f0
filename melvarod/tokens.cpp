/*
 * Keeps named access tokens for users in the database behind a Database handle. Create makes a
 * secret of kPrefix plus 64 hex digits, gives it to the caller once and stores only its hex hash;
 * Use and Known find a token by hashing the presented secret again. The other methods work on row
 * ids: Find, List, Revoke, Alive, and KeepOnly, which revokes every token whose user is no longer
 * listed. Open must succeed first, as it starts libsodium and brings the tokens table up to date.
 */
#include "melvarod/tokens.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "melvarod/database.h"

namespace melvaro::venue {

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // Lowercase, high nibble first, two characters per byte.
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::string HashOf(std::string_view secret) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    // Stored as hex text so it fits the TEXT column with its UNIQUE index.
    return Hex(hash, sizeof hash);
}

std::string NowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // UTC to the second, such as YYYY-MM-DDTHH:MM:SSZ; the first 10 characters are the date, which
    // Use compares.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

TokenStore::Token Row(Database::Statement& row) {
    TokenStore::Token token;
    token.id = row.Int(0);
    token.user = row.Text(1);
    token.name = row.Text(2);
    token.created = row.Text(3);
    // A token never used has a NULL last_used, read as an empty string.
    token.lastUsed = row.IsNull(4) ? "" : row.Text(4);
    return token;
}

} // namespace

std::unique_ptr<TokenStore> TokenStore::Open(Database& db, std::string& error) {
    const std::vector<std::string> steps = {
        "CREATE TABLE tokens (id INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT NOT NULL, "
        "name TEXT NOT NULL, hash TEXT NOT NULL UNIQUE, created TEXT NOT NULL, last_used TEXT);"
        "CREATE INDEX tokens_user ON tokens(user);"};
    // libsodium must be started before randombytes_buf and crypto_generichash are used by the
    // other methods.
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return nullptr;
    }
    if (!db.Migrate("tokens", steps, error)) {
        return nullptr;
    }
    return std::unique_ptr<TokenStore>(new TokenStore(db));
}

std::optional<TokenStore::Token> TokenStore::Create(const std::string& user,
                                                    const std::string& name, std::string& secret,
                                                    std::string& error) {
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    secret = std::string(kPrefix) + Hex(random, sizeof random);
    // The id stays 0 until the insert succeeds; lastUsed starts empty, matching the NULL column.
    Token token{0, user, name, NowText(), {}};
    Database::Statement& insert =
        db_.Prepare("INSERT INTO tokens (user, name, hash, created) VALUES (?, ?, ?, ?)");
    if (!insert.Bind(1, user).Bind(2, name).Bind(3, HashOf(secret)).Bind(4, token.created).Run()) {
        error = "the token cannot be kept: " + db_.LastError();
        // Cleared so the caller is never left holding a secret that no row matches.
        secret.clear();
        return std::nullopt;
    }
    token.id = db_.LastInsertId();
    return token;
}

std::optional<TokenStore::Token> TokenStore::Use(std::string_view secret) {
    // Secrets without the prefix are refused without a query.
    if (!secret.starts_with(kPrefix)) {
        return std::nullopt;
    }
    Database::Statement& find =
        db_.Prepare("SELECT id, user, name, created, last_used FROM tokens WHERE hash = ?");
    find.Bind(1, HashOf(secret));
    if (!find.Step()) {
        return std::nullopt;
    }
    Token token = Row(find);
    // The lookup statement is finished before the update is prepared.
    find.Done();
    // The day of the last use is enough for a list of tokens to weed out;
    // writing at every request would cost a disk write each.
    const std::string now = NowText();
    // An empty lastUsed never matches a date, so the first use always writes. The update's result
    // is not checked; the returned token shows the new time either way.
    if (token.lastUsed.substr(0, 10) != now.substr(0, 10)) {
        db_.Prepare("UPDATE tokens SET last_used = ? WHERE id = ?")
            .Bind(1, now)
            .Bind(2, token.id)
            .Run();
        token.lastUsed = now;
    }
    return token;
}

bool TokenStore::Known(std::string_view secret) {
    // Like Use, but last_used is left as it is.
    if (!secret.starts_with(kPrefix)) {
        return false;
    }
    Database::Statement& find = db_.Prepare("SELECT 1 FROM tokens WHERE hash = ?");
    find.Bind(1, HashOf(secret));
    const bool known = find.Step();
    find.Done();
    return known;
}

std::optional<TokenStore::Token> TokenStore::Find(std::int64_t id) {
    Database::Statement& find =
        db_.Prepare("SELECT id, user, name, created, last_used FROM tokens WHERE id = ?");
    find.Bind(1, id);
    if (!find.Step()) {
        return std::nullopt;
    }
    Token token = Row(find);
    find.Done();
    return token;
}

std::vector<TokenStore::Token> TokenStore::List(const std::string& user) {
    Database::Statement& list = db_.Prepare(
        "SELECT id, user, name, created, last_used FROM tokens WHERE ? = '' OR user = ? "
        "ORDER BY id");
    list.Bind(1, user).Bind(2, user);
    std::vector<Token> tokens;
    while (list.Step()) {
        tokens.push_back(Row(list));
    }
    return tokens;
}

bool TokenStore::Revoke(std::int64_t id) {
    // False both when the delete fails and when no row had that id.
    return db_.Prepare("DELETE FROM tokens WHERE id = ?").Bind(1, id).Run() && db_.Changes() > 0;
}

std::vector<std::int64_t> TokenStore::KeepOnly(const std::vector<std::string>& users) {
    std::vector<std::int64_t> gone;
    // The whole list is read before any revoke, so deleting does not disturb the stepping of the
    // select. An empty `users` revokes every token.
    for (const Token& token : List()) {
        bool kept = false;
        for (const std::string& user : users) {
            kept = kept || user == token.user;
        }
        if (!kept && Revoke(token.id)) {
            // Only ids whose row was actually deleted are reported.
            gone.push_back(token.id);
        }
    }
    return gone;
}

bool TokenStore::Alive(std::int64_t id) {
    Database::Statement& find = db_.Prepare("SELECT 1 FROM tokens WHERE id = ?");
    find.Bind(1, id);
    const bool alive = find.Step();
    find.Done();
    return alive;
}

std::string TokenActor(const std::string& user, std::int64_t id, const std::string& name) {
    // Gives, for example, "name (token 7: label)" from the user, the id and the token's name.
    return user + " (token " + std::to_string(id) + ": " + name + ")";
}

} // namespace melvaro::venue
