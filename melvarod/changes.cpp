/*
 * Checks a JSON object of parameter names and readings before it goes to the device. Each name is
 * resolved to its offset, and each reading, given as text or a number, is parsed into the field's
 * byte. The byte is refused if it would break the device's braced frame, and for staff it is also
 * checked against their limits. The first failure fills a Refusal and ends the check. StaffAllowed
 * describes the same limits for the page: per parameter, the allowed bytes in shown order with
 * their ends.
 */
#include "melvarod/changes.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"

namespace melvaro::venue {

namespace json = boost::json;

namespace {

std::string NameRefusal(std::string_view name, std::vector<std::string>& suggestions) {
    // The nearest names are handed back through `suggestions` so the answer can list them as data
    // as well as in the message.
    suggestions = NearestNames(name);
    std::string message = "unknown parameter '" + std::string(name) + "'";
    if (!suggestions.empty()) {
        message += " (did you mean ";
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            // The separator is empty before the first name, " or " before the last and ", " before
            // the others. Example: {a, b, c} gives "a, b or c", and {a, b} gives "a or b".
            message += (i == 0 ? "" : i + 1 == suggestions.size() ? " or " : ", ") + suggestions[i];
        }
        message += "?)";
    }
    return message;
}

} // namespace

std::optional<Changes> CheckChanges(const StaffLimits& limits, Role role, const json::value& values,
                                    Refusal& refusal) {
    const json::object* object = values.if_object();
    // Anything but a non-empty object, such as an array, a bare text or {}, is refused with an
    // example of the expected shape.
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
        // A name that does not resolve stops the whole check: no change of the object is returned,
        // even ones already checked.
        if (!offset) {
            refusal.status = 400;
            refusal.error = NameRefusal(name, refusal.suggestions);
            return std::nullopt;
        }
        // Messages use the canonical name from the offset, not the key as the client spelled it.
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
        // ParseReading gives no byte when the text is no reading of this field, and its error text
        // follows the name.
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
        // Only Role::Staff is checked against the limits; every other role may send any reading
        // that passed the checks above.
        if (role == Role::Staff) {
            const StaffLimit& limit = limits[*offset];
            if (!limit.allowed) {
                refusal = {403, "staff may not change " + canonical, {}};
                return std::nullopt;
            }
            // The limit is tested on the parsed byte, not on the live byte that goes out.
            if (!limit.bytes.test(*parsed.byte)) {
                refusal = {403,
                           canonical + ": staff may set " +
                               ReadingText(ReadingOf(at.field, limit.from)) + " to " +
                               ReadingText(ReadingOf(at.field, limit.to)),
                           {}};
                return std::nullopt;
            }
        }
        // Changes keep the object's order, one pair of offset and parsed byte per key.
        changes.emplace_back(*offset, *parsed.byte);
    }
    return changes;
}

json::object StaffAllowed(const StaffLimits& limits) {
    json::object allowed;
    for (std::size_t offset = 0; offset < limits.size(); ++offset) {
        const StaffLimit& limit = limits[offset];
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
        // low and high are numeric extremes of the allowed bytes, which can differ from from/to
        // when the shown order is not ascending. With no byte allowed they stay 255 and 0.
        int low = 255, high = 0;
        for (std::uint8_t byte : order) {
            if (limit.bytes.test(byte)) {
                bytes.push_back(byte);
                low = std::min<int>(low, byte);
                high = std::max<int>(high, byte);
            }
        }
        // Parameters whose limit is not allowed are left out, so the page offers only keys present
        // here.
        allowed[ParameterName(offset)] =
            json::object{{"min", low},
                         {"max", high},
                         {"from", ReadingText(ReadingOf(field, limit.from))},
                         {"to", ReadingText(ReadingOf(field, limit.to))},
                         {"bytes", std::move(bytes)}};
    }
    return allowed;
}

} // namespace melvaro::venue
