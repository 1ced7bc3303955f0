// A room's set history: its versions, one version's parameters, putting a
// version back into the device, and what the venue says of a drift.

#include <boost/json.hpp>

#include <charconv>

#include "device/parameter_names.h"
#include "melvarod/api_answers.h"
#include "melvarod/venue.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

// The largest limit the history list accepts.
constexpr std::size_t kMostVersions = 1000;

// Accepts only a whole decimal text above zero. "", "0", "-3" and "12a" all give nullopt.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The value of `name` in a query ("limit=20&x=y"), escapes left as they are:
// the values asked for here are numbers.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // The name must be followed directly by '='. So "limits=5" does not match "limit", and a
        // bare "limit" is skipped. The first match wins.
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The fields that a version in the list and a single version share.
json::object VersionObject(const SetVersion& version) {
    return {{"id", version.id},
            {"time", version.time},
            {"user", version.user},
            {"cause", SetCauseName(version.cause)},
            {"stored", version.stored}};
}

// Comma-joined parameter names of the drifted offsets, for the audit message.
std::string DriftNames(const Drift& drift) {
    std::string names;
    for (const std::size_t offset : drift.offsets) {
        names += (names.empty() ? "" : ", ") + ParameterName(offset);
    }
    return names;
}

} // namespace

// Escapes are not undone, so "limit=%31" is refused like any non-number. The limit defaults to 100
// and must be 1 to kMostVersions.
void Venue::ListHistory(const RouteCall& call, Reply reply) {
    std::size_t limit = 100;
    if (const auto given = QueryValue(call.query, "limit")) {
        const auto value = WholeNumber(*given);
        if (!value || *value > static_cast<std::int64_t>(kMostVersions)) {
            return reply(ErrorAnswer(400, "limit must be 1 to " + std::to_string(kMostVersions)));
        }
        limit = static_cast<std::size_t>(*value);
    }
    json::array list;
    for (const SetVersion& version : history_->List(call.room->Config().name, limit)) {
        list.push_back(VersionObject(version));
    }
    reply(JsonAnswer(200, list));
}

void Venue::HistoryVersion(const RouteCall& call, Reply reply) {
    // The id is the text after the last '/': "/api/rooms/a/history/12" gives "12". A non-number
    // and an unknown number get the same 404, which quotes the id as given.
    const std::string_view id = std::string_view(call.path).substr(call.path.rfind('/') + 1);
    const auto number = WholeNumber(id);
    const std::optional<SetVersion> version =
        number ? history_->Find(call.room->Config().name, *number) : std::nullopt;
    if (!version) {
        return reply(ErrorAnswer(404, "room " + call.room->Config().name + " has no version '" +
                                          std::string(id) + "'"));
    }
    // Every offset from 0 to kSize-1, so the answer carries every parameter of that version.
    std::vector<std::size_t> all(ParameterBlock::kSize);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    json::object answer = VersionObject(*version);
    answer["room"] = call.room->Config().name;
    answer["parameters"] = ParameterArray(version->block, all);
    reply(JsonAnswer(200, answer));
}

// {"version": ID}, or no body: the set last stored through the service.
void Venue::RestoreSet(const RouteCall& call, Reply reply) {
    // A body of only whitespace, or an object without "version", restores the last stored set.
    // Anything else must be an object whose "version" is an integer, or the answer is 400.
    Room* room = call.room;
    const std::string& name = room->Config().name;
    std::optional<std::int64_t> wanted;
    if (call.request.body.find_first_not_of(" \t\r\n") != std::string::npos) {
        boost::system::error_code parseError;
        const json::value body = json::parse(call.request.body, parseError);
        const json::object* object = parseError ? nullptr : body.if_object();
        const json::value* version = object ? object->if_contains("version") : nullptr;
        if (object == nullptr || (version && !version->is_int64() && !version->is_uint64())) {
            return reply(ErrorAnswer(400, "send {\"version\": ID} or nothing"));
        }
        if (version) {
            wanted = version->to_number<std::int64_t>();
        }
    }
    const std::optional<SetVersion> version =
        wanted ? history_->Find(name, *wanted) : history_->LastStored(name);
    if (!version) {
        return reply(
            ErrorAnswer(404, wanted ? "room " + name + " has no version " + std::to_string(*wanted)
                                    : "room " + name + " has no stored set yet"));
    }
    // The callback keeps the name and the version id by value, and answers with the id that was
    // restored.
    room->Restore(version->block, Actor{call.caller->user, call.caller->address},
                  [alive = std::weak_ptr<bool>(alive_), name, id = version->id,
                   reply = std::move(reply)](const RoomOutcome& outcome) {
                      if (!alive.lock()) {
                          return;
                      }
                      if (outcome.status != 200) {
                          return reply(ErrorAnswer(outcome.status, outcome.error));
                      }
                      reply(JsonAnswer(
                          200, json::object{{"room", name}, {"done", "restore"}, {"version", id}}));
                  });
}

// A drift found is kept in the audit trail (the room's message going online
// already carried it); one that is over changes the room as the clients know it.
void Venue::DriftChanged(const Room& room) {
    // While a drift lasts, it is only audited, with no user or address and "set" as the parameter.
    // When it is over, fresh room texts for both roles go to every socket.
    if (const std::optional<Drift> drift = room.CurrentDrift()) {
        audit_.Add({AuditTrail::Now(), "", "", room.Config().name, "set",
                    "version " + std::to_string(drift->version),
                    "the device holds another set (" + DriftNames(*drift) + ")"});
        return;
    }
    // Made afresh: the drift can end before the room's other news that
    // renews its kept texts.
    if (hub_.Size() != 0) {
        hub_.Broadcast(
            std::make_shared<const std::string>(RoomJson(room, true, Reader::Technician, "room")),
            std::make_shared<const std::string>(RoomJson(room, true, Reader::Staff, "room")));
    }
}

} // namespace melvaro::venue
