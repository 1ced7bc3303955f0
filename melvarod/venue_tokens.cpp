// API tokens: made, listed and revoked by their users (technicians see and
// revoke everyone's), used with "Authorization: Bearer".

#include <boost/json.hpp>

#include <charconv>

#include "melvarod/api_answers.h"
#include "melvarod/venue.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

// Counted in bytes of the untrimmed name, so each multibyte character uses more than one of the
// 64.
constexpr std::size_t kLongestName = 64;

// Never holds the secret, which only CreateToken adds to its own answer. lastUsed appears only
// once it is set.
json::object TokenObject(const TokenStore::Token& token) {
    json::object entry{
        {"id", token.id}, {"user", token.user}, {"name", token.name}, {"created", token.created}};
    if (!token.lastUsed.empty()) {
        entry["lastUsed"] = token.lastUsed;
    }
    return entry;
}

// Only spaces and tabs are trimmed.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<Caller> Venue::TokenCaller(const HttpRequest& request) {
    if (!tokens_) {
        return std::nullopt;
    }
    // The first seven characters, the "Bearer " prefix, are dropped, and the rest, trimmed, is
    // looked up as the secret.
    const auto token = tokens_->Use(Trimmed(std::string_view(request.authorization).substr(7)));
    if (!token) {
        return std::nullopt;
    }
    // The user's role as it is now: a token is no older grant.
    const User* user = users_.Find(token->user);
    // A token whose user no longer exists is revoked at its first use and refused.
    if (user == nullptr) {
        tokens_->Revoke(token->id);
        return std::nullopt;
    }
    Caller caller;
    // Actions through a token are recorded under an actor built from the user and the token's id
    // and name.
    caller.user = TokenActor(token->user, token->id, token->name);
    caller.address = ClientAddress(request);
    caller.role = user->role;
    caller.account = token->user;
    caller.tokenId = token->id;
    return caller;
}

void Venue::CreateToken(const RouteCall& call, Reply reply) {
    boost::system::error_code parseError;
    const json::value body = json::parse(call.request.body, parseError);
    const json::value* name =
        !parseError && body.is_object() ? body.get_object().if_contains("name") : nullptr;
    if (name == nullptr || !name->is_string() || Trimmed(name->get_string()).empty() ||
        name->get_string().size() > kLongestName) {
        return reply(ErrorAnswer(400, "a token needs a name of 1 to " +
                                          std::to_string(kLongestName) +
                                          " characters: {\"name\": \"...\"}"));
    }
    // Runs on the untrimmed name, so even a leading tab that trimming would drop gets 400.
    for (const unsigned char c : name->get_string()) {
        if (c < 0x20 || c == 0x7F) {
            return reply(ErrorAnswer(400, "a token's name holds no control characters"));
        }
    }
    std::string secret, error;
    // The token belongs to the calling account. Create fills secret, which is sent back only in
    // this 201 answer.
    const auto token = tokens_->Create(call.caller->account,
                                       std::string(Trimmed(name->get_string())), secret, error);
    if (!token) {
        return reply(ErrorAnswer(503, error));
    }
    json::object answer = TokenObject(*token);
    answer["token"] = secret;
    reply(JsonAnswer(201, answer));
}

void Venue::ListTokens(const RouteCall& call, Reply reply) {
    const bool everyone = call.caller->role == Role::Technician;
    json::array list;
    // Technicians pass an empty account to list every user's tokens; other callers get only their
    // own.
    for (const TokenStore::Token& token : tokens_->List(everyone ? "" : call.caller->account)) {
        list.push_back(TokenObject(token));
    }
    reply(JsonAnswer(200, list));
}

void Venue::DeleteToken(const RouteCall& call, Reply reply) {
    // sizeof counts the literal's terminating zero, hence the - 1; the id text starts right after
    // the prefix.
    const std::string_view text = std::string_view(call.path).substr(sizeof "/api/tokens/" - 1);
    std::int64_t id = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Another's token is not there for staff: its id tells them nothing.
    std::optional<TokenStore::Token> token;
    // The whole rest must be the number: "12x" or an empty id finds nothing and gets the same 404.
    if (failure == std::errc() && end == text.data() + text.size()) {
        token = tokens_->Find(id);
    }
    if (!token || (call.caller->role != Role::Technician && token->user != call.caller->account)) {
        return reply(ErrorAnswer(404, "no token " + std::string(text)));
    }
    if (!tokens_->Revoke(id)) {
        return reply(ErrorAnswer(503, "the token cannot be revoked: " + memory_->LastError()));
    }
    // Sessions opened with the token are ended and their sockets closed before the answer is sent.
    EndTokenSessions(id);
    CloseEndedSockets();
    reply(JsonAnswer(200, json::object{{"revoked", id}}));
}

void Venue::EndTokensOf(const std::vector<std::string>& users) {
    if (!tokens_) {
        return;
    }
    std::vector<std::string> present;
    for (const User& user : users_.Users()) {
        present.push_back(user.name);
    }
    // KeepOnly drops the tokens of users no longer present and returns their ids, whose sessions
    // end here.
    for (const std::int64_t id : tokens_->KeepOnly(present)) {
        EndTokenSessions(id);
    }
    // A changed role is taken by the next request; an open socket holds the
    // old one, so it ends as the user's pages do.
    for (const std::string& user : users) {
        for (const TokenStore::Token& token : tokens_->List(user)) {
            EndTokenSessions(token.id);
        }
    }
}

void Venue::EndTokenSessions(std::int64_t tokenId) {
    const std::int64_t now = loop_.NowMs();
    for (auto it = tokenSessions_.begin(); it != tokenSessions_.end();) {
        // Besides the token's own sessions, entries whose session is no longer found at this time
        // are pruned in the same pass.
        if (it->second.second == tokenId || sessions_.Find(it->first, now) == nullptr) {
            sessions_.Remove(it->second.first);
            it = tokenSessions_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace melvaro::venue
