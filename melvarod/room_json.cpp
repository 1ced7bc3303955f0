/*
 * Builds the JSON texts that describe a room and its parameters, and caches them per room.
 * RoomJson writes a room's name, title, state, error, holding counts and any drift, and on request
 * every parameter's entry from ParameterEntries. RoomTexts keeps the texts in a map keyed by the
 * Room's address. Current throws all of a room's texts away together once the room's state, error,
 * block or holdings differ from what they were made of. Entries stay until Forget erases them.
 * FieldsJson builds the catalogue of every parameter once, on first call.
 */
#include "melvarod/room_json.h"

#include <boost/json.hpp>

#include "device/field_table.h"
#include "device/parameter_names.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {

namespace json = boost::json;

json::array ParameterEntries(const Room& room, const std::vector<std::size_t>& offsets) {
    // ParameterArray gives one entry per offset, in the same order, so entries[i] belongs to
    // offsets[i]. The as_object below relies on each of those entries being an object.
    json::array entries = ParameterArray(room.Block(), offsets);
    // Holdings is read once, so every entry's flags come from the same snapshot. Each flag is the
    // negation of the matching bit in that snapshot.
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

std::string RoomJson(const Room& room, bool parameters, Reader reader, const char* type) {
    // Keys go in a fixed order. "type" leads only when one is given, which is what sets the live
    // message apart from the entry and the detail.
    json::object object;
    if (type != nullptr) {
        object["type"] = type;
    }
    object["name"] = room.Config().name;
    object["title"] = room.Config().title;
    if (reader == Reader::Technician) {
        object["port"] = room.Config().port;
    }
    object["state"] = RoomStateName(room.State());
    object["error"] = room.Error();
    AddCounts(object, room.CurrentHoldings());
    // Drift is reported only when CurrentDrift has one, as its version and the names of the
    // parameters at its offsets.
    if (const std::optional<Drift> drift = room.CurrentDrift()) {
        json::array names;
        for (const std::size_t offset : drift->offsets) {
            names.emplace_back(ParameterName(offset));
        }
        object["drift"] = json::object{{"version", drift->version}, {"parameters", names}};
    }
    if (parameters) {
        // Every offset from 0 to kSize-1, so the detail lists every parameter in block order.
        std::vector<std::size_t> all(ParameterBlock::kSize);
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        object["parameters"] = ParameterEntries(room, all);
    }
    return JsonText(object);
}

RoomTexts::Kept& RoomTexts::Current(const Room& room) {
    // operator[] makes an empty Kept on a room's first use, and its made=false forces the fill
    // below.
    Kept& kept = kept_[&room];
    const Holdings holdings = room.CurrentHoldings();
    if (!kept.made || kept.state != room.State() || kept.error != room.Error() ||
        kept.block != room.Block() || kept.holdings != holdings) {
        // Resetting to {} clears all six cached texts at once, so no reader is served a text made
        // before the change.
        kept = {};
        kept.state = room.State();
        kept.error = room.Error();
        kept.block = room.Block();
        kept.holdings = holdings;
        kept.made = true;
    }
    return kept;
}

const std::string& RoomTexts::Entry(const Room& room, Reader reader) {
    // An empty string marks the entry as not made yet. The returned reference points into the
    // cache: its text changes when a later call finds the room changed, and Forget ends its life.
    std::string& text = Current(room).entry[static_cast<int>(reader)];
    if (text.empty()) {
        text = RoomJson(room, false, reader);
    }
    return text;
}

std::shared_ptr<const std::string> RoomTexts::Detail(const Room& room, Reader reader) {
    // Texts are handed out as shared_ptr, so a caller can keep sending one after a later change
    // resets the cache and this slot gets a new text.
    auto& text = Current(room).detail[static_cast<int>(reader)];
    if (!text) {
        text = std::make_shared<const std::string>(RoomJson(room, true, reader));
    }
    return text;
}

std::shared_ptr<const std::string> RoomTexts::Message(const Room& room, Reader reader) {
    // Same as Detail, but with "type":"room" leading the object.
    auto& text = Current(room).message[static_cast<int>(reader)];
    if (!text) {
        text = std::make_shared<const std::string>(RoomJson(room, true, reader, "room"));
    }
    return text;
}

void RoomTexts::Forget(const Room& room) {
    kept_.erase(&room);
}

namespace {

std::string MakeFieldsJson() {
    // For each offset, derives the key by cutting out the first bracketed index. For
    // "outputVolume[3]", '[' is at 12 and ']' at 14, so erase(12, 3) leaves "outputVolume".
    json::array list;
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const FieldAt at = FieldAtOffset(offset);
        const FieldFacts& facts = FactsOf(at.field);
        const std::string& name = ParameterName(offset);
        // "micTone[1].bass" -> "micTone.bass", "outputVolume[3]" -> "outputVolume".
        std::string key = name;
        if (const std::size_t open = key.find('['); open != std::string::npos) {
            key.erase(open, key.find(']', open) - open + 1);
        }
        // Only this offset's byte is varied; the rest of the block stays zero.
        ParameterBlock block{};
        json::array values;
        std::string unit;
        // An int counter lets the loop end even when max is 255, where an 8-bit counter would wrap
        // back to 0.
        for (int byte = facts.min; byte <= facts.max; ++byte) {
            block[offset] = static_cast<std::uint8_t>(byte);
            const json::object entry = ParameterObject(block, offset);
            const json::value& reading = entry.at("reading");
            // Text readings are kept as they are, and any other reading becomes its JSON text, so
            // every element of values is a string.
            values.emplace_back(reading.is_string() ? std::string(reading.get_string())
                                                    : JsonText(reading));
            // The unit is overwritten on each byte, so the last byte's unit is kept. If min
            // exceeds max the loop never runs and the unit stays empty.
            unit = std::string(entry.at("unit").as_string());
        }
        json::array shown;
        for (const std::uint8_t byte : ShownOrder(at.field)) {
            shown.push_back(byte);
        }
        list.push_back(json::object{{"name", name},
                                    {"key", key},
                                    {"index", at.index},
                                    {"offset", offset},
                                    {"min", facts.min},
                                    {"max", facts.max},
                                    {"unit", unit},
                                    {"values", std::move(values)},
                                    {"shown", std::move(shown)}});
    }
    return JsonText(list);
}

} // namespace

const std::string& FieldsJson() {
    // A function-local static is initialised once, on first call, and C++11 makes that
    // initialisation thread-safe.
    static const std::string text = MakeFieldsJson();
    return text;
}

} // namespace melvaro::venue
