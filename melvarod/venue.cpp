/*
 * Ties the venue's rooms, users, sessions, tokens, audit trail and web files together and routes
 * each HTTP request. The constructor makes the rooms and routes; Prepare must then open the
 * database and its stores, the users file, logins and audit, and arm a repeating tick; Start then
 * starts the rooms. Handle checks the Origin, finds routes for the path, authenticates unless the
 * first route is open, resolves the room and picks a route by method. Tick and Reload both pass
 * ended user names to EndUsers, which drops those users' sessions and tokens and closes live
 * sockets left without a session.
 */
#include "melvarod/venue.h"

#include <boost/json.hpp>

#include <cstdio>

#include "device/outside_text.h"
#include "melvarod/api_answers.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace {

// Whether the page that sent the request came from this server, as the
// browser names both: scheme, host and port. Browsers write both in lower
// case; a host typed otherwise is the same host.
bool SameOrigin(const HttpRequest& request, bool tls) {
    const std::string_view scheme = tls ? "https://" : "http://";
    const std::string_view origin = request.origin;
    if (request.host.empty() || origin.size() != scheme.size() + request.host.size() ||
        !origin.starts_with(scheme)) {
        return false;
    }
    // ASCII lowering only: adding 32 moves 'A'..'Z' onto 'a'..'z'.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < request.host.size(); ++i) {
        if (lower(origin[scheme.size() + i]) != lower(request.host[i])) {
            return false;
        }
    }
    return true;
}

// Strips spaces and tabs from both ends only; an all-blank view comes back empty.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Reload matches rooms by name, title and port only, so a room whose other settings change keeps
// its running object.
bool SameRoom(const RoomConfig& a, const RoomConfig& b) {
    return a.name == b.name && a.title == b.title && a.port == b.port;
}

} // namespace

// Decodes each %XX pair and turns '+' into a space; a '%' without two hex digits after it is kept
// as is. "a%2Fb+c" gives "a/b c".
std::string UnescapeUrlPart(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// At this point history_ is still empty, so the rooms are given no history here; Prepare passes
// them the history once it is open.
Venue::Venue(Config config, EventLoop& loop, Room::LinkFactoryFor links)
    : config_(std::move(config)), loop_(loop), links_(std::move(links)),
      logins_(loop_, sessions_, users_) {
    for (const RoomConfig& room : config_.rooms) {
        rooms_.push_back(MakeRoom(room));
    }
    routes_ = MakeRoutes();
}

// The shared flag is marked false first, then the timer is stopped before the rooms are destroyed.
Venue::~Venue() {
    *alive_ = false;
    tick_.reset();
    rooms_.clear();
}

std::unique_ptr<Room> Venue::MakeRoom(const RoomConfig& room) {
    Room::LinkFactory link;
    if (links_) {
        // The lambda holds its own copies of the factory and the room's config, so it does not
        // depend on config_, which Reload replaces.
        link = [links = links_, room] { return links(room); };
    }
    auto made = std::make_unique<Room>(room, loop_, *this, std::move(link));
    made->Remember(history_.get());
    made->SetTakeoverWait(config_.takeoverWaitS);
    return made;
}

bool Venue::Prepare(std::string& error) {
    std::string why;
    // Each later store is built on memory_, so the database must open first; any failure stops
    // Prepare with the reason.
    memory_ = Database::Open(config_.state, why);
    if (!memory_) {
        error = "cannot open the venue's memory (state = " + config_.state + "): " + why;
        return false;
    }
    history_ = SetHistory::Open(*memory_, why);
    if (!history_) {
        error = "cannot open the venue's memory (state = " + config_.state + "): " + why;
        return false;
    }
    for (auto& room : rooms_) {
        room->Remember(history_.get());
    }
    scenes_ = std::make_unique<Scenes>(*memory_);
    schedules_ = std::make_unique<Schedules>(*memory_);
    if (!scenes_->Prepare(error) || !schedules_->Prepare(error)) {
        return false;
    }
    tokens_ = TokenStore::Open(*memory_, why);
    if (!tokens_) {
        error = "cannot open the venue's memory (state = " + config_.state + "): " + why;
        return false;
    }
    if (!users_.Open(config_.usersFile, error)) {
        return false;
    }
    // Users removed while the service was not running take their tokens along.
    EndTokensOf({});
    if (users_.Users().empty()) {
        std::fprintf(stderr,
                     "melvarod: %s names no user yet: add one with 'melvarod passwd --users %s "
                     "NAME --role technician'\n",
                     config_.usersFile.c_str(), config_.usersFile.c_str());
    }
    // Without its page the service still serves the API and the live socket.
    if (const std::string problem = web_.Load(config_.webRoot); !problem.empty()) {
        std::fprintf(stderr, "melvarod: no web page: %s\n", problem.c_str());
    }
    if (!logins_.Prepare(error)) {
        return false;
    }
    error = audit_.Open(config_.auditFile);
    if (!error.empty()) {
        return false;
    }
    // The tick is armed only after everything else has opened; Tick arms it again each time it
    // runs.
    tick_ = loop_.NewTimer();
    tick_->Start(kTickMs, [this] { Tick(); });
    return true;
}

void Venue::Start() {
    started_ = true;
    for (auto& room : rooms_) {
        room->Start();
    }
}

bool Venue::Reload(Config config, std::string& error) {
    // The running state path is kept, so the database that is already open stays in use.
    if (config.state != config_.state) {
        std::fprintf(stderr, "melvarod: reload: state changed; it takes effect when the service is "
                             "restarted\n");
        config.state = config_.state;
    }
    if (config.usersFile != users_.Path()) {
        // The new file is read into its own UsersFile first, so a failure leaves the running users
        // and watch as they were. Only then does users_ open it, which moves the watch to the new
        // file.
        UsersFile fresh;
        if (!fresh.Open(config.usersFile, error)) {
            return false;
        }
        // Everyone is judged on the new file: whoever it lacks or names
        // with another role logs in again.
        std::vector<std::string> ended;
        for (const User& user : users_.Users()) {
            const User* now = fresh.Find(user.name);
            if (now == nullptr || now->role != user.role) {
                ended.push_back(user.name);
            }
        }
        if (!users_.Open(config.usersFile, error)) {
            return false;
        }
        EndUsers(ended);
    } else {
        // Same file: it is read now, whatever the watch has seen.
        EndUsers(users_.ReadAgain());
    }
    if (config.auditFile != config_.auditFile) {
        AuditTrail audit;
        // The old audit trail stays in use unless the new one opens.
        error = audit.Open(config.auditFile);
        if (!error.empty()) {
            return false;
        }
        audit_ = std::move(audit);
    }
    if (config.webRoot != config_.webRoot) {
        WebFiles web;
        if (const std::string problem = web.Load(config.webRoot); !problem.empty()) {
            std::fprintf(stderr, "melvarod: no web page: %s\n", problem.c_str());
        }
        // A web root that fails to load still replaces the old one: the service then runs without
        // a page, as it would at start.
        web_ = std::move(web);
    }
    // Each wanted room takes a running room with the same name, title and port, moving it out of
    // rooms_. Rooms made here start at once only if Start has already run.
    std::vector<std::unique_ptr<Room>> rooms;
    for (const RoomConfig& wanted : config.rooms) {
        std::unique_ptr<Room> kept;
        for (auto& room : rooms_) {
            if (room && SameRoom(room->Config(), wanted)) {
                kept = std::move(room);
                break;
            }
        }
        if (!kept) {
            kept = MakeRoom(wanted);
            if (started_) {
                kept->Start();
            }
        }
        rooms.push_back(std::move(kept));
    }
    // Whatever is still non-null in rooms_ matched no wanted room: its cached texts are dropped
    // and clients are told it was removed.
    for (auto& gone : rooms_) {
        if (gone) {
            texts_.Forget(*gone);
            Broadcast(
                JsonText(boost::json::object{{"type", "removed"}, {"room", gone->Config().name}}));
        }
    }
    rooms_ = std::move(rooms);
    config_ = std::move(config);
    for (const auto& room : rooms_) {
        room->SetTakeoverWait(config_.takeoverWaitS);
        // Each room's current state goes to every live client, one message for technicians and one
        // for staff.
        hub_.Broadcast(texts_.Message(*room, Reader::Technician),
                       texts_.Message(*room, Reader::Staff));
    }
    return true;
}

Room* Venue::FindRoom(std::string_view name) {
    for (auto& room : rooms_) {
        if (room->Config().name == name) {
            return room.get();
        }
    }
    return nullptr;
}

void Venue::Tick() {
    // Rereads the users only if the watch saw a change, then closes sockets whose sessions
    // expired, then runs KeepQuiet. The timer is armed again last.
    EndUsers(users_.Refresh());
    CloseEndedSockets();
    KeepQuiet();
    tick_->Start(kTickMs, [this] { Tick(); });
}

void Venue::EndUsers(const std::vector<std::string>& users) {
    for (const std::string& user : users) {
        sessions_.RemoveUser(user);
    }
    // Tokens and sockets are looked at only when someone actually ended, so a quiet tick does no
    // extra work.
    if (!users.empty()) {
        EndTokensOf(users);
        CloseEndedSockets();
    }
}

void Venue::CloseEndedSockets() {
    const std::int64_t now = loop_.NowMs();
    // A live socket stays open only while its session key still finds a session now; expiry or
    // removal closes it.
    hub_.CloseWhere([&](const LiveHub::Member& member) {
        return sessions_.Find(member.sessionKey, now) == nullptr;
    });
}

bool Venue::SignedIn(std::string_view cookieHeader, std::string_view authorization) const {
    std::string token = CookieValue(cookieHeader, "melvaro_session");
    // A cookie session token is 64 characters. When the cookie holds anything else, a Bearer
    // header stands in: "Bearer  mvt_x" gives "mvt_x" once trimmed.
    if (token.size() != 64 && authorization.starts_with("Bearer ")) {
        token = std::string(Trimmed(authorization.substr(7)));
    }
    // A value with the token prefix is checked only in the token store, never as a session, and
    // fails if the store is not open.
    if (token.starts_with(TokenStore::kPrefix)) {
        return tokens_ && tokens_->Known(token);
    }
    return token.size() == 64 && sessions_.Find(SessionStore::Key(token), loop_.NowMs()) != nullptr;
}

std::string Venue::ClientAddress(const HttpRequest& request) const {
    // The forwarded list is read only when the direct peer is a trusted proxy; otherwise the peer
    // is the client.
    if (request.forwardedFor.empty() || !AddressInList(config_.trustedProxies, request.peer)) {
        return request.peer;
    }
    // Each proxy adds the address it heard from at the right: the nearest
    // untrusted one is the client, whatever it wrote further left.
    std::string_view list = request.forwardedFor;
    std::string_view client;
    while (!list.empty()) {
        const std::size_t comma = list.rfind(',');
        client = Trimmed(comma == std::string_view::npos ? list : list.substr(comma + 1));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
        if (!AddressInList(config_.trustedProxies, client)) {
            break;
        }
    }
    return client.empty() ? request.peer : std::string(client);
}

std::optional<Caller> Venue::Authenticate(const HttpRequest& request) {
    // A program's token decides alone: a cookie beside it is not looked at.
    if (request.authorization.starts_with("Bearer ")) {
        return TokenCaller(request);
    }
    const std::string token = CookieValue(request.cookie, "melvaro_session");
    // The cookie's value is used to find the session, and its use is noted; with no such session
    // the caller gets nothing, which means 401 for a protected route.
    const auto session = sessions_.Use(token, loop_.NowMs());
    if (!session) {
        return std::nullopt;
    }
    Caller caller;
    caller.token = token;
    caller.user = session->user;
    caller.address = ClientAddress(request);
    caller.role = session->role;
    caller.account = session->user;
    return caller;
}

void Venue::Handle(const HttpRequest& request, Reply reply) {
    const std::string& method = request.method;
    // The reply is wrapped here, so every answer below, errors included, loses its body for HEAD.
    if (method == "HEAD") {
        // Whatever the answer, HEAD gets its header alone.
        reply = [reply = std::move(reply)](HttpResponse response) {
            response.body.clear();
            response.headOnly = true;
            reply(std::move(response));
        };
    }
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    // The path is unescaped only after splitting at the first '?', so an escaped '?' stays in the
    // path; the query is passed on still escaped.
    RouteCall call{request, UnescapeUrlPart(target.substr(0, question)),
                   question == std::string_view::npos ? std::string_view()
                                                      : target.substr(question + 1)};
    const std::string& path = call.path;

    // What changes something comes from this server's pages or from no page
    // at all (a script sends no Origin): a foreign page's request is refused
    // whatever cookie it carries.
    const bool reads = method == "GET" || method == "HEAD" || method == "OPTIONS";
    // A token is no cookie: a page cannot make a browser send it unasked.
    const bool bearer = request.authorization.starts_with("Bearer ");
    // Only changing methods are checked, and only when an Origin header is present.
    if (!reads && !bearer && !request.origin.empty() && !SameOrigin(request, config_.Tls())) {
        return reply(ErrorAnswer(403, "changes are taken only from pages of this server (Origin " +
                                          Escaped(request.origin) + ")"));
    }

    std::string roomName;
    const std::vector<const Route*> found = RoutesFor(routes_, path, &roomName);
    // Whether a path is open is judged by its first route alone; an open route is called with no
    // caller.
    const bool open = !found.empty() && found.front()->access == Access::Anyone;
    std::optional<Caller> caller;
    if (!open) {
        caller = Authenticate(request);
        if (!caller) {
            return reply(ErrorAnswer(401, "log in first: POST /api/login"));
        }
        call.caller = &*caller;
    }
    const bool roomPath = path.starts_with("/api/rooms/");
    if (roomPath) {
        // 11 is the length of "/api/rooms/": "/api/rooms/hall/sets" gives "hall". The room is
        // looked up before the route, so an unknown room gets a 404 that names the room.
        const std::string_view rest = std::string_view(path).substr(11);
        roomName = std::string(rest.substr(0, rest.find('/')));
        call.room = FindRoom(roomName);
        if (call.room == nullptr) {
            return reply(ErrorAnswer(404, "no room '" + roomName + "'"));
        }
    }
    // A room's answers name the target as it was sent; the others its path.
    const std::string& named = roomPath ? request.target : path;
    if (found.empty()) {
        return reply(ErrorAnswer(404, "nothing at " + named));
    }
    const Route* route = nullptr;
    std::string allowed;
    // The first route whose method fits is taken. When none fits, every route's method goes into
    // the Allow header of the 405.
    for (const Route* candidate : found) {
        // HEAD is a GET whose answer goes without its body.
        if (candidate->method == "*" || candidate->method == method ||
            (method == "HEAD" && candidate->method == "GET")) {
            route = candidate;
            break;
        }
        allowed += (allowed.empty() ? "" : ", ") + candidate->method;
    }
    if (route == nullptr) {
        HttpResponse response = ErrorAnswer(405, method + " is not for " + named);
        response.headers.emplace_back("Allow", allowed);
        return reply(std::move(response));
    }
    if (route->access == Access::Technician && caller->role != Role::Technician) {
        return reply(ErrorAnswer(403, route->refusal));
    }
    route->handler(call, std::move(reply));
}

std::optional<HttpResponse> Venue::AcceptLive(const HttpRequest& request, bool tls,
                                              LiveSession& session) {
    const bool bearer = request.authorization.starts_with("Bearer ");
    // Unlike Handle, a socket without a token must carry an Origin, and it must be this server's.
    if (!bearer && (request.origin.empty() || !SameOrigin(request, tls))) {
        return ErrorAnswer(
            403, "the live socket is only for pages of this server (Origin " +
                     (request.origin.empty() ? std::string("missing") : Escaped(request.origin)) +
                     ")");
    }
    std::optional<Caller> caller = Authenticate(request);
    if (!caller) {
        return ErrorAnswer(401, "log in first: POST /api/login");
    }
    // A token caller gets a new session of its own, so the live hub can key it and close it like
    // any other; tokenSessions_ records which token it came from.
    if (caller->tokenId != 0) {
        caller->token = sessions_.Create(caller->user, caller->role, loop_.NowMs());
        tokenSessions_[SessionStore::Key(caller->token)] = {caller->token, caller->tokenId};
    }
    // The socket takes the session's token, user, address and role; no answer means the socket is
    // accepted.
    session = {caller->token, caller->user, caller->address, caller->role};
    return std::nullopt;
}

} // namespace melvaro::venue
