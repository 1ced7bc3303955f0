/*
 * Turns the service's JSON room object into a RoomSnapshot. Plain fields are read leniently by the
 * helpers: a missing or mistyped key gives empty text, zero or a default. The parameter list is
 * strict. Every entry must name a known parameter with a raw byte in 0..255, and together the
 * entries must cover every offset of the block, or the whole parse fails with a reason. An answer
 * without a parameters array gives a snapshot whose block stays empty.
 */
#include "venue_link/room_snapshot.h"

#include <boost/json.hpp>

#include "device/parameter_names.h"

namespace melvaro::venue_link {

namespace json = boost::json;

namespace {

std::string TextOf(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_string() ? std::string(value->get_string()) : "";
}

// Only values JSON holds as int64 count, so 3.0 or "3" reads as 0.
int NumberOf(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_int64() ? static_cast<int>(value->get_int64()) : 0;
}

// Callers pass true, so an entry without "confirmed" or "stored" counts as confirmed and stored.
bool FlagOf(const json::object& object, std::string_view key, bool otherwise) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_bool() ? value->get_bool() : otherwise;
}

} // namespace

std::optional<RoomSnapshot> ParseRoomSnapshot(std::string_view text, std::string& error) {
    boost::system::error_code parseError;
    const json::value value = json::parse(text, parseError);
    const json::object* object = parseError ? nullptr : value.if_object();
    // A parse error, a value that is not an object, or an object without "name" all end here with
    // the same reason.
    if (object == nullptr || !object->contains("name")) {
        error = "the service's answer is no room";
        return std::nullopt;
    }
    RoomSnapshot room;
    room.name = TextOf(*object, "name");
    room.title = TextOf(*object, "title");
    room.state = TextOf(*object, "state");
    room.error = TextOf(*object, "error");
    room.unconfirmed = NumberOf(*object, "unconfirmed");
    room.unstored = NumberOf(*object, "unstored");
    const json::value* parameters = object->if_contains("parameters");
    if (parameters == nullptr || !parameters->is_array()) {
        return room;
    }
    ParameterBlock block{};
    // Marks each offset met. A name listed twice overwrites the earlier byte rather than failing.
    std::array<bool, ParameterBlock::kSize> seen{};
    for (const json::value& item : parameters->get_array()) {
        const json::object* entry = item.if_object();
        const json::value* raw = entry ? entry->if_contains("raw") : nullptr;
        const auto offset = entry ? OffsetOfName(TextOf(*entry, "name")) : std::nullopt;
        // Any bad entry fails the whole parse: an unknown name, a raw of 256 or -1, or a raw given
        // as text such as "12".
        if (!offset || raw == nullptr || !raw->is_int64() || raw->get_int64() < 0 ||
            raw->get_int64() > 255) {
            error = "the service's answer holds a parameter this program does not know";
            return std::nullopt;
        }
        block[*offset] = static_cast<std::uint8_t>(raw->get_int64());
        room.confirmed[*offset] = FlagOf(*entry, "confirmed", true);
        room.stored[*offset] = FlagOf(*entry, "stored", true);
        seen[*offset] = true;
    }
    // A list one parameter short of ParameterBlock::kSize fails here, even though every entry in
    // it was valid.
    for (const bool one : seen) {
        if (!one) {
            error = "the service's answer lacks parameters";
            return std::nullopt;
        }
    }
    room.block = block;
    return room;
}

} // namespace melvaro::venue_link
