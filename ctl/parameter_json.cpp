/*
 * Turns the bytes of a ParameterBlock into JSON and prints JSON text with its own writer.
 * ParameterArray builds one object per requested offset through ParameterObject, which looks up
 * the field at that offset and its reading to fill in the name, reading, unit and raw byte.
 * JsonText passes any value to Append, which keeps doubles recognisable as doubles in the printed
 * text.
 */
#include "ctl/parameter_json.h"

#include <boost/json.hpp>

#include <charconv>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"

namespace melvaro::ctl {
namespace {

// Objects and arrays are written here rather than by boost::json::serialize, so doubles nested at
// any depth still reach the double case below. Keys go through serialize to get JSON quoting and
// escapes.
void Append(std::string& out, const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.get_object()) {
            if (!first) {
                out += ',';
            }
            first = false;
            out += boost::json::serialize(boost::json::string_view(key));
            out += ':';
            Append(out, item);
        }
        out += '}';
        break;
    }
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value.get_array()) {
            if (!first) {
                out += ',';
            }
            first = false;
            Append(out, item);
        }
        out += ']';
        break;
    }
    case boost::json::kind::double_: {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get_double());
        std::string_view text(buffer, result.ptr);
        out += text;
        // to_chars writes a whole double without a point, so 3.0 would read back as the integer 3.
        // In that case ".0" is added, giving "3.0". Text such as "2.5", "1e+20", "inf" or "nan"
        // already holds one of these characters and stays as it is.
        if (text.find_first_of(".en") == std::string_view::npos) {
            out += ".0";
        }
        break;
    }
    default:
        out += boost::json::serialize(value);
    }
}

} // namespace

std::string JsonText(const boost::json::value& value) {
    std::string out;
    Append(out, value);
    return out;
}

boost::json::object ParameterObject(const ParameterBlock& block, std::size_t offset) {
    const Field field = FieldAtOffset(offset).field;
    const Reading reading = ReadingOf(field, block[offset]);
    const ReadingKind kind = KindOf(field);
    boost::json::object entry;
    entry["name"] = ParameterName(offset);
    // Only an in-range reading of a kind other than Choice or Crossover becomes a JSON number. A
    // point picks double ("12.5" gives 12.5); otherwise long long is used ("-3" gives -3). If
    // from_chars parses nothing, the number stays 0. Every other reading keeps its text.
    if (reading.inRange && kind != ReadingKind::Choice && kind != ReadingKind::Crossover) {
        const char* begin = reading.value.data();
        const char* end = begin + reading.value.size();
        if (reading.value.find('.') != std::string::npos) {
            double number = 0;
            std::from_chars(begin, end, number);
            entry["reading"] = number;
        } else {
            long long number = 0;
            std::from_chars(begin, end, number);
            entry["reading"] = number;
        }
    } else {
        entry["reading"] = reading.value;
    }
    entry["unit"] = reading.unit;
    entry["raw"] = block[offset];
    return entry;
}

boost::json::array ParameterArray(const ParameterBlock& block,
                                  const std::vector<std::size_t>& offsets) {
    boost::json::array array;
    // Holds one object per offset, in the given order; a repeated offset gives a repeated entry.
    array.reserve(offsets.size());
    for (std::size_t offset : offsets) {
        array.push_back(ParameterObject(block, offset));
    }
    return array;
}

} // namespace melvaro::ctl
