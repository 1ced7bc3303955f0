// The live socket: who is on it, the sets that come in on it, and every
// room's news going out to all of it.

#include <boost/json.hpp>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "melvarod/changes.h"
#include "melvarod/venue.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

// The text is made once and shared by every socket it goes to.
std::shared_ptr<const std::string> Shared(const json::value& value) {
    return std::make_shared<const std::string>(JsonText(value));
}

// The reading of one byte, decoded by the field at that offset. The audit uses it for both old and
// new values.
std::string Reads(const ParameterBlock& block, std::size_t offset) {
    return ReadingText(ReadingOf(FieldAtOffset(offset).field, block[offset]));
}

} // namespace

// The socket is kept with the session's key, not its token. Each room's message for the socket's
// role then goes to this client alone, so it starts with every room.
void Venue::LiveOpened(LiveClient& client, LiveSession session) {
    const LiveHub::Id id =
        hub_.Add(client, {nullptr, SessionStore::Key(session.token), std::move(session.user),
                          std::move(session.address), session.role});
    const Reader reader =
        hub_.Find(id)->role == Role::Technician ? Reader::Technician : Reader::Staff;
    for (const auto& room : rooms_) {
        hub_.SendTo(id, texts_.Message(*room, reader));
    }
}

void Venue::LiveClosed(LiveClient& client) {
    hub_.Remove(client);
}

// {"type": "set", "id": N, "room": NAME, "values": {...}}. With an id, the
// set is answered to this client alone: {"type": "ack", "id": N} once the
// device holds every value, or {"type": "error", "id": N, "error": ...}.
// Without one, only a refusal is sent, without an id.
void Venue::LiveMessage(LiveClient& client, std::string_view text) {
    // A client the hub does not know gets no answer.
    const std::optional<LiveHub::Id> id = hub_.IdOf(client);
    if (!id) {
        return;
    }
    boost::system::error_code parseError;
    const json::value message = json::parse(text, parseError);
    const json::object* object = parseError ? nullptr : message.if_object();
    // Only an integer id is kept. Any other id is refused later, and that answer carries no id.
    std::optional<json::value> setId;
    if (const json::value* given = object ? object->if_contains("id") : nullptr) {
        if (given->is_int64() || given->is_uint64()) {
            setId = *given;
        }
    }
    // Answers this client alone: "ack" when the error is empty, otherwise "error" with its text
    // and any suggestions. The id goes in only when one was kept.
    const auto answer = [this, id = *id, setId](const std::string& error,
                                                const std::vector<std::string>& suggestions) {
        json::object answer{{"type", error.empty() ? "ack" : "error"}};
        if (setId) {
            answer["id"] = *setId;
        }
        if (!error.empty()) {
            answer["error"] = error;
        }
        if (!suggestions.empty()) {
            json::array list;
            for (const std::string& name : suggestions) {
                list.emplace_back(name);
            }
            answer["suggestions"] = std::move(list);
        }
        hub_.SendTo(id, Shared(answer));
    };
    const auto refuse = [&answer](const std::string& error,
                                  const std::vector<std::string>& suggestions = {}) {
        answer(error, suggestions);
    };
    // A session that ended (logout, expiry, a changed role) ends its
    // socket's rights too; each set is judged on the session as it is now.
    const auto session = sessions_.UseKey(hub_.Find(*id)->sessionKey, loop_.NowMs());
    if (!session) {
        return refuse("the session has ended: log in again");
    }
    const json::value* type = object ? object->if_contains("type") : nullptr;
    if (!type || !type->is_string() || type->get_string() != "set") {
        return refuse("send {\"type\": \"set\", \"id\": N, \"room\": NAME, \"values\": {...}}");
    }
    // An id that is present but not an integer is refused here, after the type check.
    if (object->contains("id") && !setId) {
        return refuse("the id of a set must be a whole number");
    }
    const json::value* roomName = object->if_contains("room");
    // The room must be named by a string and must exist.
    Room* room = roomName && roomName->is_string() ? FindRoom(roomName->get_string()) : nullptr;
    if (room == nullptr) {
        return refuse("no such room");
    }
    const json::value* values = object->if_contains("values");
    Refusal refusal;
    const auto changes =
        values ? CheckChanges(config_.staff, session->role, *values, refusal) : std::nullopt;
    if (!changes) {
        return refuse(values ? refusal.error : "a set needs \"values\"", refusal.suggestions);
    }
    if (const auto quiet = QuietRefusal(*room, *changes)) {
        return refuse(*quiet);
    }
    // The user comes from the session as it is now, and the address from the socket's entry.
    room->Live(*changes, Actor{session->user, hub_.Find(*id)->address},
               [alive = std::weak_ptr<bool>(alive_), answer,
                answers = setId.has_value()](const RoomOutcome& outcome) {
                   // A success without an id stays silent. A failure is always answered, even
                   // without an id.
                   if (!alive.lock() || (outcome.status == 200 && !answers)) {
                       return;
                   }
                   answer(outcome.status == 200 ? "" : outcome.error, {});
               });
}

// With no sockets, no copy of the text is made.
void Venue::Broadcast(const std::string& text) {
    if (hub_.Size() == 0) {
        return;
    }
    hub_.Broadcast(std::make_shared<const std::string>(text));
}

// When a room comes online, its full messages for each role go out first, then the state message
// with its counts goes to every socket.
void Venue::StateChanged(const Room& room) {
    if (hub_.Size() == 0) {
        return;
    }
    if (room.State() == RoomState::Online) {
        // What the device holds may have changed while it was away.
        hub_.Broadcast(texts_.Message(room, Reader::Technician),
                       texts_.Message(room, Reader::Staff));
    }
    json::object message{{"type", "state"},
                         {"room", room.Config().name},
                         {"state", RoomStateName(room.State())},
                         {"error", room.Error()}};
    AddCounts(message, room.CurrentHoldings());
    hub_.Broadcast(Shared(message));
}

void Venue::Changed(const Room& room, std::size_t offset, std::uint8_t oldByte, const Actor& actor,
                    ChangeCause cause) {
    // Only changes made by a user, and not those a read brought in, are audited. The old reading
    // comes from a copy of the block with the old byte put back.
    if (cause != ChangeCause::Read && !actor.user.empty()) {
        ParameterBlock old = room.Block();
        old[offset] = oldByte;
        audit_.Add({AuditTrail::Now(), actor.user, actor.address, room.Config().name,
                    ParameterName(offset), Reads(old, offset), Reads(room.Block(), offset)});
    }
    if (hub_.Size() == 0) {
        return;
    }
    // The parameter's own fields are merged into the change message, then the user and its
    // confirmed and stored marks from the room's holdings.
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
    hub_.Broadcast(Shared(message));
}

// Each offset given is sent with its name and its confirmed and stored marks, along with the
// room's counts.
void Venue::HoldingsChanged(const Room& room, const std::vector<std::size_t>& offsets) {
    if (hub_.Size() == 0) {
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
    hub_.Broadcast(Shared(message));
}

} // namespace melvaro::venue
