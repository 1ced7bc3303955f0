#include "melvarod/venue.h"

#include <sys/stat.h>

#include <boost/json.hpp>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/outside_text.h"
#include "device/parameter_names.h"
#include "sets/parameter_json.h"
#include "sets/set_text.h"

namespace melvaro::venue {

// Password checks take a tenth of a second and 64 MiB each: one at a time,
// on a thread of their own, so the loop keeps serving everyone else.
class BlockingWorker {
public:
    static constexpr std::size_t kMostWaiting = 32;

    BlockingWorker() : thread_([this] { Run(); }) {}
    ~BlockingWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // False when too many jobs wait already.
    bool Add(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.size() >= kMostWaiting) {
                return false;
            }
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_; // guards jobs_ and stop_
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

namespace json = boost::json;

namespace {

HttpResponse Json(int status, const json::value& value) {
    HttpResponse response;
    response.status = status;
    response.body = JsonText(value);
    return response;
}

HttpResponse Error(int status, const std::string& text,
                   const std::vector<std::string>& suggestions = {}) {
    json::object object{{"error", text}};
    if (!suggestions.empty()) {
        json::array list;
        for (const std::string& name : suggestions) {
            list.emplace_back(name);
        }
        object["suggestions"] = std::move(list);
    }
    return Json(status, object);
}

std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) {
            break;
        }
        header.remove_prefix(end + 1);
    }
    return {};
}

std::map<std::string, std::string> Query(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        out[UnescapeUrlPart(pair.substr(0, equals))] =
            equals == std::string_view::npos ? "" : UnescapeUrlPart(pair.substr(equals + 1));
        if (end == std::string_view::npos) {
            break;
        }
        query.remove_prefix(end + 1);
    }
    return out;
}

std::string Reads(const ParameterBlock& block, std::size_t offset) {
    return ReadingText(ReadingOf(FieldAtOffset(offset).field, block[offset]));
}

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
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < request.host.size(); ++i) {
        if (lower(origin[scheme.size() + i]) != lower(request.host[i])) {
            return false;
        }
    }
    return true;
}

std::string NameRefusal(std::string_view name, std::vector<std::string>& suggestions) {
    suggestions = NearestNames(name);
    std::string message = "unknown parameter '" + std::string(name) + "'";
    if (!suggestions.empty()) {
        message += " (did you mean ";
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            message += (i == 0 ? "" : i + 1 == suggestions.size() ? " or " : ", ") + suggestions[i];
        }
        message += "?)";
    }
    return message;
}

std::int64_t FileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

HttpResponse FromOutcome(const RoomOutcome& outcome, json::value body) {
    if (outcome.status != 200) {
        return Error(outcome.status, outcome.error);
    }
    return Json(200, body);
}

// Parameters with what the device holds of them: "confirmed" while the
// device is known to hold the listed value, "stored" while it would keep it
// through a power cut.
json::array ParameterEntries(const Room& room, const std::vector<std::size_t>& offsets) {
    json::array entries = ParameterArray(room.Block(), offsets);
    const Holdings holdings = room.CurrentHoldings();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        json::object& entry = entries[i].as_object();
        entry["confirmed"] = !holdings.unconfirmed[offsets[i]];
        entry["stored"] = !holdings.unstored[offsets[i]];
    }
    return entries;
}

void AddCounts(json::object& object, const Holdings& holdings) {
    object["unconfirmed"] = holdings.Unconfirmed();
    object["unstored"] = holdings.Unstored();
}

} // namespace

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

std::string RoomJson(const Room& room, bool parameters, const char* type) {
    json::object object;
    if (type != nullptr) {
        object["type"] = type;
    }
    object["name"] = room.Config().name;
    object["title"] = room.Config().title;
    object["port"] = room.Config().port;
    object["state"] = RoomStateName(room.State());
    object["error"] = room.Error();
    AddCounts(object, room.CurrentHoldings());
    if (parameters) {
        std::vector<std::size_t> all(ParameterBlock::kSize);
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        object["parameters"] = ParameterEntries(room, all);
    }
    return JsonText(object);
}

Venue::Venue(Config config, EventLoop& loop, Room::LinkFactoryFor links)
    : config_(std::move(config)), loop_(loop), worker_(std::make_unique<BlockingWorker>()) {
    for (const RoomConfig& room : config_.rooms) {
        Room::LinkFactory link;
        if (links) {
            link = [links, room] { return links(room); };
        }
        rooms_.push_back(std::make_unique<Room>(room, loop_, *this, std::move(link)));
    }
}

Venue::~Venue() {
    *alive_ = false;
    worker_.reset(); // no password check posts back after this
    rooms_.clear();
}

bool Venue::Prepare(std::string& error) {
    UsersResult users = LoadUsers(config_.usersFile);
    if (!users.error.empty()) {
        error = users.error;
        return false;
    }
    users_ = std::move(users.users);
    usersStamp_ = FileStamp(config_.usersFile);
    if (users_.empty()) {
        std::fprintf(stderr,
                     "melvarod: %s names no user yet: add one with 'melvarod passwd --users %s "
                     "NAME --role technician'\n",
                     config_.usersFile.c_str(), config_.usersFile.c_str());
    }
    // Without its page the service still serves the API and the live socket.
    if (const std::string problem = web_.Load(config_.webRoot); !problem.empty()) {
        std::fprintf(stderr, "melvarod: no web page: %s\n", problem.c_str());
    }
    // What unknown names are checked against, made once here.
    dummyHash_ = UnmatchableHash();
    if (dummyHash_.empty()) {
        error = "cannot prepare password checks";
        return false;
    }
    error = audit_.Open(config_.auditFile);
    return error.empty();
}

void Venue::Start() {
    for (auto& room : rooms_) {
        room->Start();
    }
}

Room* Venue::FindRoom(std::string_view name) {
    for (auto& room : rooms_) {
        if (room->Config().name == name) {
            return room.get();
        }
    }
    return nullptr;
}

void Venue::ReloadUsersIfChanged() {
    const std::int64_t stamp = FileStamp(config_.usersFile);
    if (stamp == usersStamp_) {
        return;
    }
    UsersResult users = LoadUsers(config_.usersFile);
    if (!users.error.empty()) {
        std::fprintf(stderr, "melvarod: keeping the users as they were: %s\n", users.error.c_str());
        return;
    }
    // A user removed or given another role logs in again.
    for (const User& old : users_) {
        bool same = false;
        for (const User& now : users.users) {
            same = same || (now.name == old.name && now.role == old.role);
        }
        if (!same) {
            sessions_.RemoveUser(old.name);
        }
    }
    users_ = std::move(users.users);
    usersStamp_ = stamp;
}

const User* Venue::FindUser(const std::string& name) const {
    for (const User& user : users_) {
        if (user.name == name) {
            return &user;
        }
    }
    return nullptr;
}

std::optional<Venue::Caller> Venue::Authenticate(const HttpRequest& request) {
    ReloadUsersIfChanged();
    const std::string token = CookieValue(request.cookie, "melvaro_session");
    const auto session = sessions_.Use(token, loop_.NowMs());
    if (!session) {
        return std::nullopt;
    }
    return Caller{token, session->user, request.peer, session->role};
}

void Venue::Login(const HttpRequest& request, std::function<void(HttpResponse)> reply) {
    boost::system::error_code parseError;
    const json::value body = json::parse(request.body, parseError);
    const json::object* object = parseError ? nullptr : body.if_object();
    const json::value* userValue = object ? object->if_contains("user") : nullptr;
    const json::value* passwordValue = object ? object->if_contains("password") : nullptr;
    if (!userValue || !passwordValue || !userValue->is_string() || !passwordValue->is_string()) {
        reply(Error(400, "send {\"user\": NAME, \"password\": PASSWORD}"));
        return;
    }
    const std::string user(userValue->get_string());
    const std::string password(passwordValue->get_string());
    const std::string address = request.peer;
    const std::int64_t now = loop_.NowMs();
    if (const int wait = throttle_.RetryAfter(user, address, now); wait > 0) {
        HttpResponse response =
            Error(429, "too many failed logins: try again in " + std::to_string(wait) + " s");
        response.headers.emplace_back("Retry-After", std::to_string(wait));
        reply(std::move(response));
        return;
    }
    ReloadUsersIfChanged();
    const User* known = FindUser(user);
    std::optional<Role> role;
    std::string hash;
    if (known != nullptr) {
        role = known->role;
        hash = known->hash;
    }
    const bool tls = config_.Tls();
    auto done = [this, alive = std::weak_ptr<bool>(alive_), user, address, role, tls,
                 reply](bool good) {
        if (!alive.lock()) {
            return;
        }
        if (!good || !role) {
            throttle_.Failed(user, address, loop_.NowMs());
            std::fprintf(stderr, "login of '%s' from %s refused\n", user.c_str(), address.c_str());
            reply(Error(401, "wrong user name or password"));
            return;
        }
        throttle_.Succeeded(user, address);
        const std::string token = sessions_.Create(user, *role, loop_.NowMs());
        HttpResponse response = Json(200, json::object{{"user", user}, {"role", RoleName(*role)}});
        response.headers.emplace_back("Set-Cookie", "melvaro_session=" + token +
                                                        "; Path=/; HttpOnly; SameSite=Strict" +
                                                        (tls ? "; Secure" : ""));
        std::fprintf(stderr, "login of '%s' (%s) from %s\n", user.c_str(),
                     std::string(RoleName(*role)).c_str(), address.c_str());
        reply(std::move(response));
    };
    // An unknown name costs as much as a known one: no answer tells them apart.
    if (hash.empty()) {
        hash = dummyHash_;
    }
    EventLoop& loop = loop_;
    const bool queued = worker_->Add([&loop, hash, password, done]() mutable {
        const bool good = VerifyPassword(hash, password);
        // Moved, not copied: what the answer holds (the connection) must be
        // let go of on the loop's thread, never here.
        loop.Post([done = std::move(done), good] { done(good); });
    });
    if (!queued) {
        HttpResponse response = Error(503, "too many logins at once: try again in a moment");
        response.headers.emplace_back("Retry-After", "1");
        reply(std::move(response));
    }
}

std::optional<Venue::Changes> Venue::CheckChanges(const Caller& caller, const json::value& values,
                                                  Refusal& refusal) const {
    const json::object* object = values.if_object();
    if (object == nullptr || object->empty()) {
        refusal = {400,
                   "send an object of parameter names and readings, e.g. "
                   "{\"micVolume\": \"-10 dB\"}",
                   {}};
        return std::nullopt;
    }
    Changes changes;
    for (const auto& [key, value] : *object) {
        const std::string name(key);
        const std::optional<std::size_t> offset = OffsetOfName(name);
        if (!offset) {
            refusal.status = 400;
            refusal.error = NameRefusal(name, refusal.suggestions);
            return std::nullopt;
        }
        const std::string& canonical = ParameterName(*offset);
        std::string text;
        if (value.is_string()) {
            text = value.get_string();
        } else if (value.is_int64()) {
            text = std::to_string(value.get_int64());
        } else if (value.is_uint64()) {
            text = std::to_string(value.get_uint64());
        } else if (value.is_double()) {
            char buffer[64];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get_double()).ptr;
            text.assign(buffer, end);
        } else {
            refusal = {400, canonical + ": the reading must be a text or a number", {}};
            return std::nullopt;
        }
        const FieldAt at = FieldAtOffset(*offset);
        const ParsedReading parsed = ParseReading(at.field, text);
        if (!parsed.byte) {
            refusal = {400, canonical + " " + parsed.error, {}};
            return std::nullopt;
        }
        // The device finds the end of a frame by its braces: a value byte
        // that is 0 or a brace would cut the frame. Only a raw byte can come out so.
        const std::uint8_t live = LiveValue(at.field, *parsed.byte);
        if (live == 0 || live == '{' || live == '}') {
            refusal = {400,
                       canonical + " = " + text + " cannot be sent live: its value byte would be " +
                           std::to_string(live),
                       {}};
            return std::nullopt;
        }
        if (caller.role == Role::Staff) {
            const StaffLimit& limit = config_.staff[*offset];
            if (!limit.allowed) {
                refusal = {403, "staff may not change " + canonical, {}};
                return std::nullopt;
            }
            if (!limit.bytes.test(*parsed.byte)) {
                refusal = {403,
                           canonical + ": staff may set " +
                               ReadingText(ReadingOf(at.field, limit.from)) + " to " +
                               ReadingText(ReadingOf(at.field, limit.to)),
                           {}};
                return std::nullopt;
            }
        }
        changes.emplace_back(*offset, *parsed.byte);
    }
    return changes;
}

// The page runs only what this service sends: no script, style, picture or
// connection from elsewhere, no inline script, and no framing by other sites.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

static bool AcceptsGzip(std::string_view header) {
    // "gzip", "gzip;q=0.8", "deflate, gzip"; "gzip;q=0" refuses it.
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find(',', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        std::string_view item = header.substr(start, end - start);
        start = end + 1;
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        if (item.starts_with("gzip") || item.starts_with("*")) {
            const std::size_t q = item.find("q=");
            return q == std::string_view::npos ||
                   item.substr(q + 2).find_first_not_of("0.") != std::string_view::npos;
        }
    }
    return false;
}

HttpResponse Venue::WebPage(const HttpRequest& request, const std::string& path) const {
    if (request.method != "GET") {
        HttpResponse response = Error(405, request.method + " is not for " + path);
        response.headers.emplace_back("Allow", "GET");
        return response;
    }
    const WebFile* file = web_.Find(path);
    if (file == nullptr) {
        return Error(404, "nothing at " + path);
    }
    HttpResponse response;
    response.contentType = file->contentType;
    // Kept by the browser, asked for again each time: unchanged files cost a 304.
    response.headers = {{"Cache-Control", "no-cache"},
                        {"ETag", file->etag},
                        {"Vary", "Accept-Encoding"},
                        {"Content-Security-Policy", kPagePolicy},
                        {"Referrer-Policy", "no-referrer"}};
    if (request.ifNoneMatch == file->etag) {
        response.status = 304;
        return response;
    }
    if (!file->gzipBody.empty() && AcceptsGzip(request.acceptEncoding)) {
        response.headers.emplace_back("Content-Encoding", "gzip");
        response.body = file->gzipBody;
    } else {
        response.body = file->body;
    }
    return response;
}

void Venue::Handle(const HttpRequest& request, std::function<void(HttpResponse)> reply) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    const std::string path = UnescapeUrlPart(target.substr(0, question));
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const std::string& method = request.method;
    const auto wrongMethod = [&](const char* allowed) {
        HttpResponse response = Error(405, method + " is not for " + path);
        response.headers.emplace_back("Allow", allowed);
        reply(std::move(response));
    };

    // What changes something comes from this server's pages or from no page
    // at all (a script sends no Origin): a foreign page's request is refused
    // whatever cookie it carries.
    const bool reads = method == "GET" || method == "HEAD" || method == "OPTIONS";
    if (!reads && !request.origin.empty() && !SameOrigin(request, config_.Tls())) {
        return reply(Error(403, "changes are taken only from pages of this server (Origin " +
                                    Escaped(request.origin) + ")"));
    }

    if (path == "/api/login") {
        if (method != "POST") {
            return wrongMethod("POST");
        }
        return Login(request, std::move(reply));
    }
    if (path == "/api/openapi.json") {
        if (method != "GET") {
            return wrongMethod("GET");
        }
        HttpResponse response;
        response.body = OpenApiDocument();
        return reply(std::move(response));
    }
    if (!path.starts_with("/api/") && path != "/api") {
        return reply(WebPage(request, path));
    }
    const std::optional<Caller> caller = Authenticate(request);
    if (!caller) {
        return reply(Error(401, "log in first: POST /api/login"));
    }
    if (path == "/api/logout") {
        if (method != "POST") {
            return wrongMethod("POST");
        }
        sessions_.Remove(caller->token);
        HttpResponse response = Json(200, json::object{});
        response.headers.emplace_back("Set-Cookie",
                                      "melvaro_session=; Path=/; HttpOnly; "
                                      "SameSite=Strict; Max-Age=0" +
                                          std::string(config_.Tls() ? "; Secure" : ""));
        return reply(std::move(response));
    }
    if (path == "/api/me") {
        if (method != "GET") {
            return wrongMethod("GET");
        }
        json::object me{{"user", caller->user}, {"role", RoleName(caller->role)}};
        if (caller->role == Role::Staff) {
            // What the page offers staff: each parameter [staff] allows, its
            // lowest and highest byte, the readings at either end as they
            // are shown, and every byte allowed in that order (the key
            // shift's allowed bytes need not be one stretch).
            json::object allowed;
            for (std::size_t offset = 0; offset < config_.staff.size(); ++offset) {
                const StaffLimit& limit = config_.staff[offset];
                if (!limit.allowed) {
                    continue;
                }
                const Field field = FieldAtOffset(offset).field;
                std::vector<std::uint8_t> order = ShownOrder(field);
                // Raw bytes beyond the field's range come before and after it.
                for (int byte = FactsOf(field).min - 1; byte >= 0; --byte) {
                    order.insert(order.begin(), static_cast<std::uint8_t>(byte));
                }
                for (int byte = FactsOf(field).max + 1; byte < 256; ++byte) {
                    order.push_back(static_cast<std::uint8_t>(byte));
                }
                json::array bytes;
                int low = 255, high = 0;
                for (std::uint8_t byte : order) {
                    if (limit.bytes.test(byte)) {
                        bytes.push_back(byte);
                        low = std::min<int>(low, byte);
                        high = std::max<int>(high, byte);
                    }
                }
                allowed[ParameterName(offset)] =
                    json::object{{"min", low},
                                 {"max", high},
                                 {"from", ReadingText(ReadingOf(field, limit.from))},
                                 {"to", ReadingText(ReadingOf(field, limit.to))},
                                 {"bytes", std::move(bytes)}};
            }
            me["allowed"] = std::move(allowed);
        }
        return reply(Json(200, me));
    }
    if (path == "/api/rooms") {
        if (method != "GET") {
            return wrongMethod("GET");
        }
        std::string body = "[";
        for (std::size_t i = 0; i < rooms_.size(); ++i) {
            body += (i == 0 ? "" : ",") + RoomJson(*rooms_[i], false);
        }
        HttpResponse response;
        response.body = body + "]";
        return reply(std::move(response));
    }
    if (path.starts_with("/api/rooms/")) {
        return RoomRequest(*caller, request, std::string_view(path).substr(11), std::move(reply));
    }
    if (path == "/api/audit") {
        if (method != "GET") {
            return wrongMethod("GET");
        }
        if (caller->role != Role::Technician) {
            return reply(Error(403, "the audit trail is for technicians"));
        }
        auto parameters = Query(query);
        std::size_t limit = 100;
        if (auto it = parameters.find("limit"); it != parameters.end()) {
            std::size_t value = 0;
            const auto [end, error] =
                std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
            if (error != std::errc() || end != it->second.data() + it->second.size() ||
                value == 0 || value > AuditTrail::kKept) {
                return reply(Error(400, "limit must be 1 to " + std::to_string(AuditTrail::kKept)));
            }
            limit = value;
        }
        const std::string room = parameters["room"];
        if (!room.empty() && FindRoom(room) == nullptr) {
            return reply(Error(404, "no room '" + room + "'"));
        }
        json::array list;
        for (const AuditEntry& entry : audit_.Newest(room, limit)) {
            list.push_back(json::object{{"time", entry.time},
                                        {"user", entry.user},
                                        {"address", entry.address},
                                        {"room", entry.room},
                                        {"parameter", entry.parameter},
                                        {"old", entry.oldReading},
                                        {"new", entry.newReading}});
        }
        return reply(Json(200, list));
    }
    if (path == "/api/live") {
        return reply(Error(400, "/api/live is a WebSocket"));
    }
    reply(Error(404, "nothing at " + path));
}

void Venue::RoomRequest(const Caller& caller, const HttpRequest& request, std::string_view rest,
                        std::function<void(HttpResponse)> reply) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    const std::string action(slash == std::string_view::npos ? "" : rest.substr(slash + 1));
    Room* room = FindRoom(name);
    if (room == nullptr) {
        return reply(Error(404, "no room '" + name + "'"));
    }
    const std::string& method = request.method;
    const auto wrongMethod = [&](const char* allowed) {
        HttpResponse response = Error(405, method + " is not for " + request.target);
        response.headers.emplace_back("Allow", allowed);
        reply(std::move(response));
    };
    const Actor actor{caller.user, caller.address};
    const bool technician = caller.role == Role::Technician;
    std::weak_ptr<bool> alive = alive_;

    if (action.empty()) {
        if (method != "GET") {
            return wrongMethod("GET");
        }
        HttpResponse response;
        response.body = RoomJson(*room, true);
        return reply(std::move(response));
    }
    if (action == "parameters") {
        if (method != "PATCH") {
            return wrongMethod("PATCH");
        }
        boost::system::error_code parseError;
        const json::value body = json::parse(request.body, parseError);
        if (parseError) {
            return reply(Error(400, "the body is no JSON: " + parseError.message()));
        }
        Refusal refusal;
        const auto changes = CheckChanges(caller, body, refusal);
        if (!changes) {
            return reply(Error(refusal.status, refusal.error, refusal.suggestions));
        }
        std::vector<std::size_t> offsets;
        for (const auto& change : *changes) {
            offsets.push_back(change.first);
        }
        return room->Live(
            *changes, actor, [alive, room, offsets, reply](const RoomOutcome& outcome) {
                if (!alive.lock()) {
                    return;
                }
                reply(FromOutcome(outcome,
                                  json::object{{"room", room->Config().name},
                                               {"parameters", ParameterEntries(*room, offsets)}}));
            });
    }
    if (action == "read" || action == "write" || action == "store") {
        if (method != "POST") {
            return wrongMethod("POST");
        }
        if (!technician) {
            return reply(Error(403, "only technicians " + action + " whole sets"));
        }
        const BulkKind kind = action == "read"    ? BulkKind::Read
                              : action == "write" ? BulkKind::Write
                                                  : BulkKind::Store;
        return room->Bulk(
            kind, std::nullopt, actor,
            [alive, room, kind, action, reply](const RoomOutcome& outcome) {
                if (!alive.lock()) {
                    return;
                }
                if (outcome.status != 200 || kind != BulkKind::Read) {
                    return reply(FromOutcome(
                        outcome, json::object{{"room", room->Config().name}, {"done", action}}));
                }
                HttpResponse response;
                response.body = RoomJson(*room, true);
                reply(std::move(response));
            });
    }
    if (action == "set") {
        if (method != "GET" && method != "PUT") {
            return wrongMethod("GET, PUT");
        }
        if (!technician) {
            return reply(Error(403, "only technicians export and import whole sets"));
        }
        if (method == "GET") {
            HttpResponse response;
            response.contentType = "application/toml; charset=utf-8";
            response.body = ExportSetText(room->Block());
            return reply(std::move(response));
        }
        const ImportedSet imported = ImportSetText(request.body);
        if (!imported.block) {
            json::array errors;
            std::string first;
            for (const SetTextError& error : imported.errors) {
                errors.push_back(json::object{{"line", error.line}, {"message", error.message}});
                if (first.empty()) {
                    first = (error.line > 0 ? "line " + std::to_string(error.line) + ": " : "") +
                            error.message;
                }
            }
            return reply(Json(400, json::object{{"error", first}, {"errors", errors}}));
        }
        return room->Bulk(BulkKind::Write, imported.block, actor,
                          [alive, room, reply](const RoomOutcome& outcome) {
                              if (!alive.lock()) {
                                  return;
                              }
                              reply(FromOutcome(outcome, json::object{{"room", room->Config().name},
                                                                      {"done", "write"}}));
                          });
    }
    reply(Error(404, "nothing at " + request.target));
}

std::optional<HttpResponse> Venue::AcceptLive(const HttpRequest& request, bool tls,
                                              LiveSession& session) {
    if (request.origin.empty() || !SameOrigin(request, tls)) {
        return Error(
            403, "the live socket is only for pages of this server (Origin " +
                     (request.origin.empty() ? std::string("missing") : Escaped(request.origin)) +
                     ")");
    }
    const std::optional<Caller> caller = Authenticate(request);
    if (!caller) {
        return Error(401, "log in first: POST /api/login");
    }
    session = {caller->token, caller->user, caller->address, caller->role};
    return std::nullopt;
}

void Venue::LiveOpened(LiveClient& client, LiveSession session) {
    live_[&client] = std::move(session);
    for (const auto& room : rooms_) {
        client.Send(RoomMessage(*room));
    }
}

void Venue::LiveClosed(LiveClient& client) {
    live_.erase(&client);
}

void Venue::LiveMessage(LiveClient& client, std::string_view text) {
    const auto it = live_.find(&client);
    if (it == live_.end()) {
        return;
    }
    const auto refuse = [&client](const std::string& error,
                                  const std::vector<std::string>& suggestions = {}) {
        json::object object{{"type", "error"}, {"error", error}};
        if (!suggestions.empty()) {
            json::array list;
            for (const std::string& name : suggestions) {
                list.emplace_back(name);
            }
            object["suggestions"] = std::move(list);
        }
        client.Send(std::make_shared<const std::string>(JsonText(object)));
    };
    // A session that ended (logout, expiry, a changed role) ends its socket's rights too.
    const auto session = sessions_.Use(it->second.token, loop_.NowMs());
    if (!session) {
        return refuse("the session has ended: log in again");
    }
    boost::system::error_code parseError;
    const json::value message = json::parse(text, parseError);
    const json::object* object = parseError ? nullptr : message.if_object();
    const json::value* type = object ? object->if_contains("type") : nullptr;
    if (!type || !type->is_string() || type->get_string() != "set") {
        return refuse("send {\"type\": \"set\", \"room\": NAME, \"values\": {...}}");
    }
    const json::value* roomName = object->if_contains("room");
    Room* room = roomName && roomName->is_string() ? FindRoom(roomName->get_string()) : nullptr;
    if (room == nullptr) {
        return refuse("no such room");
    }
    const json::value* values = object->if_contains("values");
    Refusal refusal;
    const Caller caller{it->second.token, session->user, it->second.address, session->role};
    const auto changes = values ? CheckChanges(caller, *values, refusal) : std::nullopt;
    if (!changes) {
        return refuse(values ? refusal.error : "a set needs \"values\"", refusal.suggestions);
    }
    room->Live(*changes, Actor{caller.user, caller.address},
               [this, alive = std::weak_ptr<bool>(alive_), &client](const RoomOutcome& outcome) {
                   if (!alive.lock() || outcome.status == 200 || !live_.contains(&client)) {
                       return;
                   }
                   client.Send(std::make_shared<const std::string>(
                       JsonText(json::object{{"type", "error"}, {"error", outcome.error}})));
               });
}

void Venue::Broadcast(const std::string& text) {
    if (live_.empty()) {
        return;
    }
    Broadcast(std::make_shared<const std::string>(text));
}

void Venue::Broadcast(std::shared_ptr<const std::string> text) {
    for (auto& [client, session] : live_) {
        client->Send(text);
    }
}

std::shared_ptr<const std::string> Venue::RoomMessage(const Room& room) {
    RoomText& kept = roomTexts_[&room];
    const Holdings holdings = room.CurrentHoldings();
    if (!kept.text || kept.state != room.State() || kept.error != room.Error() ||
        kept.block != room.Block() || kept.holdings != holdings) {
        kept = {room.State(), room.Error(), room.Block(), holdings,
                std::make_shared<const std::string>(RoomJson(room, true, "room"))};
    }
    return kept.text;
}

void Venue::StateChanged(const Room& room) {
    if (room.State() == RoomState::Online) {
        // What the device holds may have changed while it was away.
        Broadcast(RoomMessage(room));
    }
    json::object message{{"type", "state"},
                         {"room", room.Config().name},
                         {"state", RoomStateName(room.State())},
                         {"error", room.Error()}};
    AddCounts(message, room.CurrentHoldings());
    Broadcast(JsonText(message));
}

void Venue::Changed(const Room& room, std::size_t offset, std::uint8_t oldByte, const Actor& actor,
                    ChangeCause cause) {
    if (cause != ChangeCause::Read && !actor.user.empty()) {
        ParameterBlock old = room.Block();
        old[offset] = oldByte;
        audit_.Add({AuditTrail::Now(), actor.user, actor.address, room.Config().name,
                    ParameterName(offset), Reads(old, offset), Reads(room.Block(), offset)});
    }
    if (live_.empty()) {
        return;
    }
    json::object entry = ParameterObject(room.Block(), offset);
    json::object message{{"type", "change"}, {"room", room.Config().name}};
    for (auto& [key, value] : entry) {
        message[key] = value;
    }
    message["user"] = actor.user;
    const Holdings holdings = room.CurrentHoldings();
    message["confirmed"] = !holdings.unconfirmed[offset];
    message["stored"] = !holdings.unstored[offset];
    AddCounts(message, holdings);
    Broadcast(JsonText(message));
}

void Venue::HoldingsChanged(const Room& room, const std::vector<std::size_t>& offsets) {
    if (live_.empty()) {
        return;
    }
    json::array parameters;
    const Holdings holdings = room.CurrentHoldings();
    for (const std::size_t offset : offsets) {
        parameters.push_back(json::object{{"name", ParameterName(offset)},
                                          {"confirmed", !holdings.unconfirmed[offset]},
                                          {"stored", !holdings.unstored[offset]}});
    }
    json::object message{{"type", "holdings"}, {"room", room.Config().name}};
    AddCounts(message, holdings);
    message["parameters"] = std::move(parameters);
    Broadcast(JsonText(message));
}

} // namespace melvaro::venue
