/*
 * Builds JSON for parameters and writes JSON text by hand. Append walks a boost::json value,
 * writing objects and arrays itself, doubles in their shortest form with ".0" added where needed,
 * and strings through AppendString, which replaces invalid UTF-8 before boost serializes them.
 * ParameterObject reads one byte of a block through the field table and chooses whether its
 * reading is a number or a text.
 */
#include "sets/parameter_json.h"

#include <boost/json.hpp>

#include <charconv>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"

namespace melvaro {
namespace {

// Length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    // Bytes are read unsigned so comparisons against 0x80 and above work for any char.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned min = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (at + length > text.size()) {
        return 0;
    }
    // Keeps the lead's payload bits: the mask is 0x1f for length 2, 0x0f for 3, 0x07 for 4.
    unsigned code = lead & (0x3f >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        // Every continuation byte must have the form 10xxxxxx.
        if ((byte(at + i) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    // Rejects overlong forms, values past 0x10ffff and surrogates; e0 80 80 decodes to 0, below
    // 0x800, so it is refused.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return 0;
    }
    return length;
}

// Text that came from outside (a mistyped name echoed in a message) may hold
// bytes that are no UTF-8; JSON must not, so each such byte becomes U+FFFD.
std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at);
        // Only one byte is skipped, so the next byte gets its own chance to start a valid
        // sequence.
        if (length == 0) {
            out += "\xef\xbf\xbd";
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

void AppendString(std::string& out, std::string_view text) {
    // Text that is already valid UTF-8 is serialized as it is; at the first bad sequence the whole
    // text is rebuilt through ValidUtf8 instead.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at);
        if (length == 0) {
            out += boost::json::serialize(boost::json::string_view(ValidUtf8(text)));
            return;
        }
        at += length;
    }
    out += boost::json::serialize(boost::json::string_view(text));
}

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
            // Keys go through the same UTF-8 check as string values.
            AppendString(out, key);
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
        // to_chars without a format gives the shortest form that reads back the same double.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get_double());
        std::string_view text(buffer, result.ptr);
        out += text;
        // 2.0 prints as "2" and becomes "2.0"; "-1.5" stays, and forms with an exponent or
        // "inf"/"nan" get nothing added.
        if (text.find_first_of(".en") == std::string_view::npos) {
            out += ".0";
        }
        break;
    }
    case boost::json::kind::string:
        AppendString(out, value.get_string());
        break;
    default:
        // Booleans, null and integers are left to boost's own serializer.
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
    // A reading is a number only when in range and its field is not a Choice or Crossover; a value
    // text with a '.' becomes a double, any other a long long.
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
        // Out-of-range readings and word readings keep their text.
        entry["reading"] = reading.value;
    }
    entry["unit"] = reading.unit;
    // The raw byte is given too, whatever the reading shows.
    entry["raw"] = block[offset];
    return entry;
}

boost::json::array ParameterArray(const ParameterBlock& block,
                                  const std::vector<std::size_t>& offsets) {
    boost::json::array array;
    array.reserve(offsets.size());
    // One object per offset, in the order given; a repeated offset is repeated in the array.
    for (std::size_t offset : offsets) {
        array.push_back(ParameterObject(block, offset));
    }
    return array;
}

} // namespace melvaro
