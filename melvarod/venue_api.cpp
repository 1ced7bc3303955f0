// The API's routes and what each does. Who may call what is the table's:
// the handlers below see only callers the table let through.

#include <boost/json.hpp>

#include <charconv>
#include <map>

#include "melvarod/api_answers.h"
#include "melvarod/changes.h"
#include "melvarod/venue.h"
#include "sets/parameter_json.h"
#include "sets/set_text.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

// Splits the query at each '&' and each pair at its first '=', undoing escapes in both halves. A
// name without '=' maps to an empty value, and a name given twice keeps its last value. For
// example, "room=a%20b&limit" gives room "a b" and limit "".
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
        // Steps past the '&'. A trailing '&' leaves the query empty, which ends the loop.
        query.remove_prefix(end + 1);
    }
    return out;
}

// Any status but 200 sends the room's error with that status and drops `body`. The body is only
// used when the room succeeded.
HttpResponse FromOutcome(const RoomOutcome& outcome, const json::value& body) {
    if (outcome.status != 200) {
        return ErrorAnswer(outcome.status, outcome.error);
    }
    return JsonAnswer(200, body);
}

// For text that is already JSON (kept room texts, fixed documents), so it is sent as it is and not
// parsed and written again. Status and content type are whatever HttpResponse starts with.
HttpResponse JsonBody(std::string body) {
    HttpResponse response;
    response.body = std::move(body);
    return response;
}

// Every role other than Technician reads as staff.
Reader ReaderOf(const Caller& caller) {
    return caller.role == Role::Technician ? Reader::Technician : Reader::Staff;
}

} // namespace

// Each entry holds a method, a path pattern, who may call, the refusal text for those who may not,
// and the handler. The handlers capture `this`, so the table must not outlive the venue.
std::vector<Route> Venue::MakeRoutes() {
    using Handler = std::function<void(const RouteCall&, Reply)>;
    // Wraps a member handler as a Handler bound to this venue. `bulk` does the same with the kind
    // fixed, so the three whole-set routes share Venue::Bulk.
    const auto by = [this](void (Venue::*handler)(const RouteCall&, Reply)) -> Handler {
        return [this, handler](const RouteCall& call, Reply reply) {
            (this->*handler)(call, std::move(reply));
        };
    };
    const auto bulk = [this](BulkKind kind) -> Handler {
        return [this, kind](const RouteCall& call, Reply reply) {
            Bulk(call, kind, std::move(reply));
        };
    };
    // The text function is called on every request. Whether its text is built once is up to that
    // function.
    const auto fixed = [](const std::string& (*text)()) -> Handler {
        return [text](const RouteCall&, Reply reply) { reply(JsonBody(text())); };
    };
    // Fixed for the life of the program and about 70 KB: compressed, and
    // answered with 304 to a page that has it already.
    const auto fields = [](const RouteCall& call, Reply reply) {
        // Built on the first request to /api/fields and kept for the life of the program.
        static const WebFile file = MakeWebFile("application/json", FieldsJson());
        reply(ServeFile(file, call.request));
    };
    // The catch-all route: any other GET path is looked up among the page's files.
    const auto page = [this](const RouteCall& call, Reply reply) {
        reply(ServeWebFile(web_, call.request, call.path));
    };
    // Logins sends the reply itself. Its callback ignores the list of users it is given and closes
    // the live sockets whose sessions are no longer live.
    const auto login = [this](const RouteCall& call, Reply reply) {
        logins_.Login(call.request, ClientAddress(call.request), config_.Tls(), std::move(reply),
                      [this](const std::vector<std::string>&) { CloseEndedSockets(); });
    };
    // The upgrade of /api/live is taken by AcceptLive. A plain request of any method ("*") that
    // reaches this route gets 400.
    const auto notHere = [](const RouteCall&, Reply reply) {
        reply(ErrorAnswer(400, "/api/live is a WebSocket"));
    };
    // Shared by the export and import routes, which refuse with the same words.
    const std::string wholeSets = "only technicians export and import whole sets";
    return {
        {"POST", "/api/login", Access::Anyone, "", login},
        {"GET", "/api/openapi.json", Access::Anyone, "", fixed(&OpenApiDocument)},
        {"GET", "/*", Access::Anyone, "", page},
        {"POST", "/api/logout", Access::SignedIn, "", by(&Venue::Logout)},
        {"GET", "/api/me", Access::SignedIn, "", by(&Venue::Me)},
        {"GET", "/api/fields", Access::SignedIn, "", fields},
        {"GET", "/api/rooms", Access::SignedIn, "", by(&Venue::ListRooms)},
        {"GET", "/api/audit", Access::Technician, "the audit trail is for technicians",
         by(&Venue::AuditList)},
        {"*", "/api/live", Access::SignedIn, "", notHere},
        {"POST", "/api/tokens", Access::SignedIn, "", by(&Venue::CreateToken)},
        {"GET", "/api/tokens", Access::SignedIn, "", by(&Venue::ListTokens)},
        {"DELETE", "/api/tokens/{id}", Access::SignedIn, "", by(&Venue::DeleteToken)},
        {"GET", "/api/rooms/{room}", Access::SignedIn, "", by(&Venue::GetRoom)},
        {"PATCH", "/api/rooms/{room}/parameters", Access::SignedIn, "", by(&Venue::Patch)},
        {"POST", "/api/rooms/{room}/read", Access::Technician, "only technicians read whole sets",
         bulk(BulkKind::Read)},
        {"POST", "/api/rooms/{room}/write", Access::Technician, "only technicians write whole sets",
         bulk(BulkKind::Write)},
        {"POST", "/api/rooms/{room}/store", Access::Technician, "only technicians store whole sets",
         bulk(BulkKind::Store)},
        {"GET", "/api/rooms/{room}/set", Access::Technician, wholeSets, by(&Venue::ExportSet)},
        {"PUT", "/api/rooms/{room}/set", Access::Technician, wholeSets, by(&Venue::ImportSet)},
        {"GET", "/api/rooms/{room}/history", Access::SignedIn, "", by(&Venue::ListHistory)},
        {"GET", "/api/rooms/{room}/history/{version}", Access::SignedIn, "",
         by(&Venue::HistoryVersion)},
        {"POST", "/api/rooms/{room}/restore", Access::Technician,
         "only technicians restore whole sets", by(&Venue::RestoreSet)},
        {"GET", "/api/scenes", Access::SignedIn, "", by(&Venue::ListScenes)},
        {"PUT", "/api/scenes/{scene}", Access::Technician, "only technicians make scenes",
         by(&Venue::PutScene)},
        {"DELETE", "/api/scenes/{scene}", Access::Technician, "only technicians remove scenes",
         by(&Venue::DeleteScene)},
        {"POST", "/api/scenes/{scene}/recall", Access::SignedIn, "", by(&Venue::RecallScene)},
        {"GET", "/api/schedules", Access::SignedIn, "", by(&Venue::ListSchedules)},
        {"PUT", "/api/schedules/{schedule}", Access::Technician, "only technicians set quiet hours",
         by(&Venue::PutSchedule)},
        {"DELETE", "/api/schedules/{schedule}", Access::Technician,
         "only technicians set quiet hours", by(&Venue::DeleteSchedule)},
    };
}

// Removes the caller's session, then closes the live sockets it ended. The cookie is overwritten
// empty with Max-Age=0 so the browser drops it; Secure is added only when the venue serves TLS.
void Venue::Logout(const RouteCall& call, Reply reply) {
    sessions_.Remove(call.caller->token);
    CloseEndedSockets();
    HttpResponse response = JsonAnswer(200, json::object{});
    response.headers.emplace_back("Set-Cookie", "melvaro_session=; Path=/; HttpOnly; "
                                                "SameSite=Strict; Max-Age=0" +
                                                    std::string(config_.Tls() ? "; Secure" : ""));
    reply(std::move(response));
}

// Only staff get "allowed", the staff limits from the configuration. Technicians get no such list.
void Venue::Me(const RouteCall& call, Reply reply) {
    json::object me{{"user", call.caller->user}, {"role", RoleName(call.caller->role)}};
    if (call.caller->role == Role::Staff) {
        me["allowed"] = StaffAllowed(config_.staff);
    }
    reply(JsonAnswer(200, me));
}

// Joins each room's kept entry text for the caller's role into one JSON array without parsing. No
// rooms gives "[]".
void Venue::ListRooms(const RouteCall& call, Reply reply) {
    const Reader reader = ReaderOf(*call.caller);
    std::string body = "[";
    for (std::size_t i = 0; i < rooms_.size(); ++i) {
        body += (i == 0 ? "" : ",") + texts_.Entry(*rooms_[i], reader);
    }
    reply(JsonBody(body + "]"));
}

// The limit defaults to 100. A given limit must be a whole decimal from 1 to AuditTrail::kKept, or
// the answer is 400.
void Venue::AuditList(const RouteCall& call, Reply reply) {
    auto parameters = Query(call.query);
    std::size_t limit = 100;
    if (auto it = parameters.find("limit"); it != parameters.end()) {
        std::size_t value = 0;
        // The end check refuses trailing characters, as in "10x". For this unsigned type, a sign
        // makes from_chars fail.
        const auto [end, error] =
            std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
        if (error != std::errc() || end != it->second.data() + it->second.size() || value == 0 ||
            value > AuditTrail::kKept) {
            return reply(
                ErrorAnswer(400, "limit must be 1 to " + std::to_string(AuditTrail::kKept)));
        }
        limit = value;
    }
    // operator[] makes a missing room read as empty. An empty room is not checked and goes to
    // Newest as it is; a named one must exist, else 404.
    const std::string room = parameters["room"];
    if (!room.empty() && FindRoom(room) == nullptr) {
        return reply(ErrorAnswer(404, "no room '" + room + "'"));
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
    reply(JsonAnswer(200, list));
}

// The route has already resolved call.room. The room's kept detail text for the caller's role is
// sent without being encoded again.
void Venue::GetRoom(const RouteCall& call, Reply reply) {
    reply(JsonBody(*texts_.Detail(*call.room, ReaderOf(*call.caller))));
}

// The steps go in this order: parse, then check the changes against the role and staff limits (a
// refusal may carry suggestions), then check quiet hours, then send the changes to the room. Quiet
// hours are judged on the checked changes.
void Venue::Patch(const RouteCall& call, Reply reply) {
    boost::system::error_code parseError;
    const json::value body = json::parse(call.request.body, parseError);
    if (parseError) {
        return reply(ErrorAnswer(400, "the body is no JSON: " + parseError.message()));
    }
    Refusal refusal;
    const auto changes = CheckChanges(config_.staff, call.caller->role, body, refusal);
    if (!changes) {
        return reply(ErrorAnswer(refusal.status, refusal.error, refusal.suggestions));
    }
    if (const auto quiet = QuietRefusal(*call.room, *changes)) {
        return reply(ErrorAnswer(403, *quiet));
    }
    // The offsets are copied so the answer lists only the parameters changed, read from the room
    // after the outcome.
    std::vector<std::size_t> offsets;
    for (const auto& change : *changes) {
        offsets.push_back(change.first);
    }
    // The callback can run after the venue is gone. The weak `alive` makes it do nothing then,
    // rather than touch the room or the reply.
    Room* room = call.room;
    room->Live(*changes, Actor{call.caller->user, call.caller->address},
               [alive = std::weak_ptr<bool>(alive_), room, offsets,
                reply = std::move(reply)](const RoomOutcome& outcome) {
                   if (!alive.lock()) {
                       return;
                   }
                   reply(FromOutcome(
                       outcome, json::object{{"room", room->Config().name},
                                             {"parameters", ParameterEntries(*room, offsets)}}));
               });
}

// Only a write is judged by quiet hours, with no block given. Read and store are never refused by
// them.
void Venue::Bulk(const RouteCall& call, BulkKind kind, Reply reply) {
    Room* room = call.room;
    if (const auto quiet =
            kind == BulkKind::Write ? QuietRefusal(*room, std::nullopt) : std::nullopt) {
        return reply(ErrorAnswer(403, *quiet));
    }
    // The word sent back as "done" in the answer.
    const std::string action = kind == BulkKind::Read    ? "read"
                               : kind == BulkKind::Write ? "write"
                                                         : "store";
    room->Bulk(kind, std::nullopt, Actor{call.caller->user, call.caller->address},
               [this, alive = std::weak_ptr<bool>(alive_), room, kind, action,
                reply = std::move(reply)](const RoomOutcome& outcome) {
                   if (!alive.lock()) {
                       return;
                   }
                   // A failure, or a successful write or store, answers {"room", "done"}. A
                   // successful read answers the room's full technician detail, since the read
                   // brought in the device's values.
                   if (outcome.status != 200 || kind != BulkKind::Read) {
                       return reply(FromOutcome(
                           outcome, json::object{{"room", room->Config().name}, {"done", action}}));
                   }
                   reply(JsonBody(*texts_.Detail(*room, Reader::Technician)));
               });
}

// The room's current block as TOML text, for a technician to keep or edit.
void Venue::ExportSet(const RouteCall& call, Reply reply) {
    HttpResponse response;
    response.contentType = "application/toml; charset=utf-8";
    response.body = ExportSetText(call.room->Block());
    reply(std::move(response));
}

void Venue::ImportSet(const RouteCall& call, Reply reply) {
    const ImportedSet imported = ImportSetText(call.request.body);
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
        return reply(JsonAnswer(400, json::object{{"error", first}, {"errors", errors}}));
    }
    // Quiet hours judge the imported block itself, and that block is then written whole to the
    // room.
    Room* room = call.room;
    if (const auto quiet = QuietRefusal(*room, imported.block)) {
        return reply(ErrorAnswer(403, *quiet));
    }
    room->Bulk(BulkKind::Write, imported.block, Actor{call.caller->user, call.caller->address},
               [alive = std::weak_ptr<bool>(alive_), room,
                reply = std::move(reply)](const RoomOutcome& outcome) {
                   if (!alive.lock()) {
                       return;
                   }
                   reply(FromOutcome(
                       outcome, json::object{{"room", room->Config().name}, {"done", "write"}}));
               });
}

} // namespace melvaro::venue
