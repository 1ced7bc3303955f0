// Scenes and quiet hours: their routes, a scene's recall into its rooms,
// and the quiet windows kept on the venue's tick.

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>

#include "melvarod/api_answers.h"
#include "melvarod/venue.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

// The NAME of "/api/scenes/NAME" or "/api/scenes/NAME/recall".
std::string NameIn(const std::string& path, std::string_view prefix) {
    // Expects path to begin with prefix, and keeps what follows up to the next '/', or all of it
    // when there is none: "/api/scenes/dinner/recall" and "/api/scenes/dinner" both give "dinner".
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    return std::string(rest.substr(0, rest.find('/')));
}

// A body that is no JSON or absent where one is optional.
bool ParseBody(const std::string& text, bool optional, json::value& body, std::string& error) {
    // Only an optional body may be empty or whitespace, and it then reads as an empty object,
    // which RecallScene takes as all the scene's rooms. An empty required body fails to parse and
    // is answered 400.
    if (optional && text.find_first_not_of(" \t\r\n") == std::string::npos) {
        body = json::object{};
        return true;
    }
    boost::system::error_code parseError;
    // The error-code overload reports bad JSON through parseError instead of throwing.
    body = json::parse(text, parseError);
    if (parseError) {
        error = "the body is no JSON: " + parseError.message();
        return false;
    }
    return true;
}

// Changes and refusals by the quiet hours themselves go in the audit trail
// under this name.
const char* const kQuietActor = "quiet hours";

} // namespace

// A set wallClock_ replaces the system clock entirely; otherwise this is Unix time in whole
// seconds.
std::int64_t Venue::WallSeconds() const {
    if (wallClock_) {
        return wallClock_();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Converted afresh on each call, so a changed configured time zone or a clock step shows at the
// next call.
LocalTime Venue::LocalNow() const {
    return LocalTimeAt(WallSeconds(), config_.timezone);
}

// With no schedules loaded nothing is refused; otherwise the schedules judge these changes for
// this room at the current local time and return the reason text when they refuse.
std::optional<std::string> Venue::QuietRefusal(const Room& room, const Changes& changes) const {
    return schedules_ ? schedules_->Refusal(room.Config().name, changes, LocalNow()) : std::nullopt;
}

std::optional<std::string> Venue::QuietRefusal(const Room& room,
                                               const std::optional<ParameterBlock>& block) const {
    // A whole-block write is judged as if every byte were a change. That means all kSize offsets
    // with the given block's values, or with the room's current block when none is given.
    const ParameterBlock& written = block ? *block : room.Block();
    Changes all;
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        all.emplace_back(offset, written[offset]);
    }
    return QuietRefusal(room, all);
}

void Venue::ListScenes(const RouteCall& call, Reply reply) {
    json::array list;
    for (const auto& [name, scene] : scenes_->All()) {
        // Technicians see every scene and staff see only those marked for staff, the same rule
        // RecallScene enforces with 403.
        if (call.caller->role == Role::Technician || scene.staff) {
            list.push_back(Scenes::ToJson(scene));
        }
    }
    reply(JsonAnswer(200, list));
}

void Venue::PutScene(const RouteCall& call, Reply reply) {
    json::value body;
    std::string error;
    if (!ParseBody(call.request.body, false, body, error)) {
        return reply(ErrorAnswer(400, error));
    }
    const std::string name = NameIn(call.path, "/api/scenes/");
    // Put returns 0 on success or the HTTP status to answer, filling error; the lambda lets it
    // check that each room the scene names is configured now.
    const int status = scenes_->Put(
        name, body, [this](std::string_view room) { return FindRoom(room) != nullptr; }, error);
    if (status != 0) {
        return reply(ErrorAnswer(status, error));
    }
    // The answer is the scene as stored, read back after Put.
    reply(JsonAnswer(200, Scenes::ToJson(*scenes_->Find(name))));
}

void Venue::DeleteScene(const RouteCall& call, Reply reply) {
    const std::string name = NameIn(call.path, "/api/scenes/");
    if (scenes_->Find(name) == nullptr) {
        return reply(ErrorAnswer(404, "no scene '" + name + "'"));
    }
    // A scene still recalled by a schedule cannot be removed; only the first such schedule is
    // named in the 409.
    if (const auto users = schedules_->Using(name); !users.empty()) {
        return reply(ErrorAnswer(409, "schedule " + users.front() + " recalls scene " + name +
                                          ": change or remove it first"));
    }
    std::string error;
    // A removal that fails in the store is answered 503 with its reason.
    if (!scenes_->Remove(name, error)) {
        return reply(ErrorAnswer(503, error));
    }
    reply(JsonAnswer(200, json::object{}));
}

// A staff member may recall a scene a technician marked for staff, and
// then staff limits do not apply: its values are the technician's. Quiet
// hours hold for every recall.
void Venue::RecallScene(const RouteCall& call, Reply reply) {
    const std::string name = NameIn(call.path, "/api/scenes/");
    const Scene* scene = scenes_->Find(name);
    if (scene == nullptr) {
        return reply(ErrorAnswer(404, "no scene '" + name + "'"));
    }
    if (call.caller->role != Role::Technician && !scene->staff) {
        return reply(ErrorAnswer(403, "staff may recall only the scenes marked for staff"));
    }
    json::value body;
    std::string error;
    if (!ParseBody(call.request.body, true, body, error)) {
        return reply(ErrorAnswer(400, error));
    }
    const json::object* object = body.if_object();
    if (object == nullptr) {
        return reply(ErrorAnswer(400, "send nothing, or {\"rooms\": [names]}"));
    }
    // Left empty, this means every room the scene covers.
    std::vector<std::string> rooms;
    if (const json::value* given = object->if_contains("rooms")) {
        RoomSelection chosen;
        if (!ParseRoomSelection(given, {}, chosen, error)) {
            return reply(ErrorAnswer(400, error));
        }
        // Each named room must belong to the scene, and one that does not rejects the whole
        // request before any room is sent anything. A selection of every room leaves rooms empty.
        if (!chosen.every) {
            for (const std::string& room : chosen.names) {
                if (!scene->rooms.Has(room)) {
                    return reply(ErrorAnswer(400, "scene " + name + " is not for room " + room));
                }
            }
            rooms = chosen.names;
        }
    }
    // Also reached with an empty list of names; a scene for every room expands to all the rooms
    // configured now.
    if (rooms.empty()) {
        rooms = RoomsOf(scene->rooms);
    }
    // The reply waits until each room has answered and carries one outcome per room name.
    Recall(*scene, rooms, Actor{call.caller->user, call.caller->address},
           [name, reply = std::move(reply)](json::object outcomes) {
               reply(JsonAnswer(200, json::object{{"scene", name}, {"rooms", outcomes}}));
           });
}

// An every-room selection expands to the configured rooms, in configuration order at the time of
// the call.
std::vector<std::string> Venue::RoomsOf(const RoomSelection& selection) const {
    if (!selection.every) {
        return selection.names;
    }
    std::vector<std::string> names;
    for (const auto& room : rooms_) {
        names.push_back(room->Config().name);
    }
    return names;
}

void Venue::Recall(const Scene& scene, const std::vector<std::string>& rooms, const Actor& actor,
                   std::function<void(json::object)> done) {
    // Shared by the per-room callbacks; done runs once, when waiting reaches zero.
    struct Recalling {
        json::object outcomes;
        std::size_t waiting = 0;
        std::function<void(json::object)> done;
        void Report(const std::string& room, const RoomOutcome& outcome) {
            // Only a 200 counts as ok; any other outcome also carries its status and error text.
            json::object entry{{"ok", outcome.status == 200}};
            if (outcome.status != 200) {
                entry["status"] = outcome.status;
                entry["error"] = outcome.error;
            }
            outcomes[room] = std::move(entry);
            Step();
        }
        void Step() {
            if (--waiting == 0) {
                done(std::move(outcomes));
            }
        }
    };
    auto recalling = std::make_shared<Recalling>();
    // The extra count belongs to this loop, so rooms that report at once (missing, refused or
    // offline) cannot bring it to zero before every room is started; the Step at the end releases
    // it. With two missing rooms the count goes 3, 2, 1, then 0 at that Step. With no rooms, done
    // runs at once with an empty object. A name listed twice is counted twice, and its later
    // outcome wins.
    recalling->waiting = rooms.size() + 1; // and this call's own turn
    recalling->done = std::move(done);
    const Changes values = scene.values;
    for (const std::string& name : rooms) {
        Room* room = FindRoom(name);
        if (room == nullptr) {
            // Removed from the configuration since the scene was saved.
            recalling->Report(name, {404, "no room '" + name + "'"});
            continue;
        }
        // Quiet hours are judged per room: a refused room gets 403 while the other rooms still
        // receive the scene.
        if (const auto quiet = QuietRefusal(*room, values)) {
            recalling->Report(name, {403, *quiet});
            continue;
        }
        // An offline room answers at once with why it is offline.
        room->Live(
            values, actor,
            [alive = std::weak_ptr<bool>(alive_), recalling, name](const RoomOutcome& outcome) {
                // Once the venue's alive_ flag is gone, late answers are dropped, and done is then
                // never called.
                if (!alive.lock()) {
                    return;
                }
                recalling->Report(name, outcome);
            });
    }
    recalling->Step();
}

void Venue::ListSchedules(const RouteCall&, Reply reply) {
    // Open windows are computed once. A schedule is open when any open window points at its own
    // entry in All().
    const std::vector<OpenWindow> open = schedules_->OpenAt(LocalNow());
    json::array list;
    for (const auto& [name, schedule] : schedules_->All()) {
        json::object entry = Schedules::ToJson(schedule);
        bool isOpen = false;
        for (const OpenWindow& window : open) {
            isOpen = isOpen || window.schedule == &schedule;
        }
        entry["open"] = isOpen;
        list.push_back(std::move(entry));
    }
    reply(JsonAnswer(200, list));
}

void Venue::PutSchedule(const RouteCall& call, Reply reply) {
    json::value body;
    std::string error;
    if (!ParseBody(call.request.body, false, body, error)) {
        return reply(ErrorAnswer(400, error));
    }
    const std::string name = NameIn(call.path, "/api/schedules/");
    // Besides checking the body, Put checks that each room and the scene the schedule names exist
    // now.
    const int status = schedules_->Put(
        name, body, [this](std::string_view room) { return FindRoom(room) != nullptr; },
        [this](std::string_view scene) { return scenes_->Find(scene) != nullptr; }, error);
    if (status != 0) {
        return reply(ErrorAnswer(status, error));
    }
    // A schedule saved while it covers now takes hold at once, its scene
    // included, even if an earlier version of it was open already.
    std::erase_if(recalled_, [&name](const auto& key) { return std::get<0>(key) == name; });
    // Runs after the erase, so the new version's scene is recalled in this call.
    KeepQuiet();
    reply(JsonAnswer(200, Schedules::ToJson(*schedules_->Find(name))));
}

void Venue::DeleteSchedule(const RouteCall& call, Reply reply) {
    const std::string name = NameIn(call.path, "/api/schedules/");
    if (schedules_->Find(name) == nullptr) {
        return reply(ErrorAnswer(404, "no schedule '" + name + "'"));
    }
    std::string error;
    if (!schedules_->Remove(name, error)) {
        return reply(ErrorAnswer(503, error));
    }
    // KeepQuiet is not called here. The removed schedule's recalled_ entries are dropped at the
    // next KeepQuiet, because it no longer has an open window.
    reply(JsonAnswer(200, json::object{}));
}

// Each window is judged afresh on the wall clock at each tick, so a clock
// step or another time zone counts at the next one. Values beyond an open
// window's limits (a window that opened, a room that came online, a front
// panel turned up) are brought to them, and a window's scene is recalled
// once per opening into each of its rooms, as soon as the room is online.
void Venue::KeepQuiet() {
    // Without schedules the memory of recalls is dropped, so a schedule added later recalls its
    // scene afresh.
    if (!schedules_ || schedules_->All().empty()) {
        recalled_.clear();
        return;
    }
    const LocalTime now = LocalNow();
    const std::vector<OpenWindow> open = schedules_->OpenAt(now);
    // A recall is remembered by schedule name, opening and room only while that same opening stays
    // open. Once the window closes, its next opening recalls again.
    std::erase_if(recalled_, [&open](const auto& key) {
        for (const OpenWindow& window : open) {
            if (window.schedule->name == std::get<0>(key) && window.openedOn == std::get<1>(key)) {
                return false;
            }
        }
        return true;
    });
    for (const auto& room : rooms_) {
        const std::string& name = room->Config().name;
        // Offline rooms wait for a later tick, and a room with a correction still in flight gets
        // no second one.
        if (room->State() != RoomState::Online || quieting_.contains(name)) {
            continue;
        }
        // The changes that bring the room's current values within the open windows' limits; empty
        // when the values are already within them.
        const Changes quieter = schedules_->Quieting(name, room->Block(), now);
        if (quieter.empty()) {
            continue;
        }
        quieting_.insert(name);
        room->Live(quieter, Actor{kQuietActor, ""},
                   [this, alive = std::weak_ptr<bool>(alive_), name](const RoomOutcome& outcome) {
                       if (!alive.lock()) {
                           return;
                       }
                       // Cleared on any answer, so a failed correction is tried again at the next
                       // tick; failures are only logged.
                       quieting_.erase(name);
                       if (outcome.status != 200) {
                           std::fprintf(stderr, "melvarod: quiet hours: room %s: %s\n",
                                        name.c_str(), outcome.error.c_str());
                       }
                   });
    }
    for (const OpenWindow& window : open) {
        const Schedule& schedule = *window.schedule;
        // A window without a scene, or whose scene no longer exists, only limits values.
        const Scene* scene = schedule.scene.empty() ? nullptr : scenes_->Find(schedule.scene);
        if (scene == nullptr) {
            continue;
        }
        std::vector<std::string> due;
        for (const std::string& name : RoomsOf(schedule.rooms)) {
            const Room* room = FindRoom(name);
            // A room is due only if it exists, is online and is covered by the scene, and emplace
            // inserts its key for the first time in this opening. The key stays even if the recall
            // then fails, so the recall is not retried within that opening. An offline room gets
            // no key and is recalled once it comes online.
            if (room != nullptr && room->State() == RoomState::Online && scene->rooms.Has(name) &&
                recalled_.emplace(schedule.name, window.openedOn, name).second) {
                due.push_back(name);
            }
        }
        if (due.empty()) {
            continue;
        }
        // Recall applies the quiet check as well, so a room whose recall the quiet hours refuse is
        // logged here with its 403 reason.
        Recall(*scene, due, Actor{kQuietActor, ""},
               [schedule = schedule.name, scene = scene->name](json::object outcomes) {
                   for (const auto& [room, outcome] : outcomes) {
                       if (!outcome.as_object().at("ok").as_bool()) {
                           std::fprintf(stderr, "melvarod: schedule %s: scene %s in room %s: %s\n",
                                        schedule.c_str(), scene.c_str(), std::string(room).c_str(),
                                        JsonText(outcome.as_object().at("error")).c_str());
                       }
                   }
               });
    }
}

} // namespace melvaro::venue
