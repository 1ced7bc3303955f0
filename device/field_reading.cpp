/*
 * Turns a field's raw byte into the text a person reads and back again, using the reading kind,
 * zero, unit and words that FactsOf gives for the field. ReadingOf and ReadingText format a byte,
 * and RangeText describes what a field takes. ParseReading tries the field's words first, then a
 * raw "#N", then a number with an optional unit, and maps the result to a byte in the field's
 * range. Each refusal carries a message built from RangeText and the quoted input.
 */
#include "field_reading.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "outside_text.h"

namespace melvaro {
namespace {

bool InRange(Field field, int byte) {
    const FieldFacts& facts = FactsOf(field);
    return byte >= facts.min && byte <= facts.max;
}

std::span<const std::string_view> ListOf(Field field) {
    return FactsOf(field).words;
}

// "31.5     Hz" -> "31.5Hz", "OFF        " -> "OFF".
std::string Compact(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Half-decibel steps, printed to one decimal: -3 gives "-1.5" and 24 gives "12.0".
std::string HalfText(int halves) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", halves / 2.0);
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Drops a trailing unit a person may have copied from a table ("-10 dB", "50%").
std::string_view WithoutUnit(std::string_view text, std::string_view unit) {
    // The text is trimmed both before and after the unit is cut, so "-10 dB " and "-10dB" both
    // give "-10". An empty unit only trims.
    text = Trim(text);
    if (!unit.empty() && text.size() >= unit.size() &&
        EqualsNoCase(text.substr(text.size() - unit.size()), unit)) {
        text = Trim(text.substr(0, text.size() - unit.size()));
    }
    return text;
}

// from_chars takes no leading '+', so one is stripped here and a second sign ("+-3") is refused.
// The fixed format takes no exponent, and the whole text must be used: "3x" and "1e2" give no
// value.
std::optional<double> Number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Commas go between words and "or" before the last: {"off","on"} gives "off or on", and three
// words give "a, b or c".
std::string JoinWords(std::span<const std::string_view> words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) {
            out += i + 1 == words.size() ? " or " : ", ";
        }
        out += words[i];
    }
    return out;
}

} // namespace

std::span<const std::string_view, kCrossoverPoints> HighPassListTexts() {
    return FactsOf(Field::HighPassPoint).words.first<kCrossoverPoints>();
}
std::span<const std::string_view, kCrossoverPoints> LowPassListTexts() {
    return FactsOf(Field::LowPassPoint).words.first<kCrossoverPoints>();
}

ReadingKind KindOf(Field field) {
    return FactsOf(field).reading;
}

// Empty for every kind but Choice, so ParseReading's word loop matches only choice fields.
std::span<const std::string_view> ChoiceWords(Field field) {
    return FactsOf(field).reading == ReadingKind::Choice ? FactsOf(field).words
                                                         : std::span<const std::string_view>{};
}

Reading ReadingOf(Field field, std::uint8_t byte) {
    const ReadingKind kind = KindOf(field);
    Reading reading;
    reading.unit = FactsOf(field).unit;
    // An out-of-range byte keeps its raw value. For example, 200 reads "#200" with no unit and
    // inRange false, and ParseReading takes "#200" back as the same byte.
    if (!InRange(field, byte)) {
        reading.value = "#" + std::to_string(byte);
        reading.unit = {};
        reading.inRange = false;
        return reading;
    }
    switch (kind) {
    case ReadingKind::Decibel:
        // The zero is the byte that reads 0. MicVolume has zero 99, so byte 89 reads "-10".
        reading.value = std::to_string(byte - FactsOf(field).zero);
        break;
    case ReadingKind::HalfDecibel:
        reading.value = HalfText(byte - FactsOf(field).zero);
        break;
    case ReadingKind::Percent:
    case ReadingKind::Step:
        reading.value = std::to_string(byte);
        break;
    case ReadingKind::Choice:
        // Words are numbered from the field's minimum, so keyShift byte 5 (min 1) picks its fifth
        // word, "RST".
        reading.value = ChoiceWords(field)[byte - FactsOf(field).min];
        break;
    case ReadingKind::Crossover:
        // Crossover lists are indexed from byte 0, and the padded "31.5     Hz" becomes "31.5Hz".
        reading.value = Compact(ListOf(field)[byte]);
        break;
    }
    return reading;
}

std::string ReadingText(const Reading& reading) {
    std::string text = reading.value;
    if (!reading.unit.empty()) {
        text += ' ';
        text += reading.unit;
    } else if (reading.value.ends_with("Hz")) {
        text.insert(text.size() - 2, " ");
    }
    return text;
}

std::string RangeText(Field field) {
    const FieldFacts& facts = FactsOf(field);
    const ReadingKind kind = KindOf(field);
    switch (kind) {
    case ReadingKind::Decibel:
    case ReadingKind::Percent:
    case ReadingKind::Step:
    case ReadingKind::HalfDecibel: {
        // Both ends come from ReadingOf on min and max. MicVolume gives "-99 to 0 (dB)", an effect
        // tone gives "-12.0 to 12.0 in steps of 0.5 (dB)", and feedback suppression gives "0 to 5
        // (0 is off)".
        std::string text =
            ReadingOf(field, facts.min).value + " to " + ReadingOf(field, facts.max).value;
        if (kind == ReadingKind::HalfDecibel) {
            text += " in steps of 0.5";
        }
        if (!FactsOf(field).unit.empty()) {
            text += " (";
            text += FactsOf(field).unit;
            text += ')';
        }
        if (kind == ReadingKind::Step) {
            text += " (0 is off)";
        }
        return text;
    }
    case ReadingKind::Choice:
        return JoinWords(ChoiceWords(field));
    case ReadingKind::Crossover:
        return ReadingOf(field, facts.min).value + " to " + ReadingOf(field, facts.max).value +
               " as the list shows them";
    }
    return {};
}

ParsedReading ParseReading(Field field, std::string_view text) {
    ParsedReading parsed;
    const std::string_view trimmed = Trim(text);
    const auto refuse = [&] {
        parsed.error =
            "takes " + RangeText(field) + ", or #0 to #255 for a raw byte, not " + Quoted(text);
        return parsed;
    };
    const FieldFacts& facts = FactsOf(field);
    const ReadingKind kind = KindOf(field);
    // Words first: keyShift's "#1" to "#4" are words (and the same bytes as raw).
    const auto words = ChoiceWords(field);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (EqualsNoCase(trimmed, words[i])) {
            parsed.byte = static_cast<std::uint8_t>(facts.min + i);
            return parsed;
        }
    }
    // A raw byte skips the kind and range checks, so any "#0" to "#255" is taken. Signs, spaces
    // after '#', trailing text and values above 255 are refused.
    if (trimmed.starts_with('#')) {
        unsigned value = 0;
        const std::string_view digits = trimmed.substr(1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
            value > 255) {
            return refuse();
        }
        parsed.byte = static_cast<std::uint8_t>(value);
        return parsed;
    }
    switch (kind) {
    case ReadingKind::Choice:
        return refuse();

    case ReadingKind::Crossover: {
        const auto list = ListOf(field);
        // Only the high-pass list has "OFF", and it is entry 0.
        if (field == Field::HighPassPoint && EqualsNoCase(trimmed, "OFF")) {
            parsed.byte = 0;
            return parsed;
        }
        // A typed number matches a list entry within 0.01, so "335", "335Hz" and "335.0 Hz" all
        // find index 25 of the low-pass list.
        const std::optional<double> hz = Number(WithoutUnit(trimmed, "Hz"));
        if (hz) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (const auto point = Number(WithoutUnit(list[i], "Hz"));
                    point && std::fabs(*point - *hz) < 0.01) {
                    parsed.byte = static_cast<std::uint8_t>(i);
                    return parsed;
                }
            }
        }
        return refuse();
    }
    case ReadingKind::HalfDecibel:
    case ReadingKind::Decibel:
    case ReadingKind::Percent:
    case ReadingKind::Step: {
        const std::optional<double> value = Number(WithoutUnit(trimmed, FactsOf(field).unit));
        if (!value && kind == ReadingKind::Step && EqualsNoCase(trimmed, "off")) {
            parsed.byte = 0;
            return parsed;
        }
        if (!value) {
            return refuse();
        }
        // Whole units, or halves for the effect tones; nothing in between.
        const double units = kind == ReadingKind::HalfDecibel ? *value * 2 : *value;
        // The bound of 1000 keeps the int conversion below from overflowing on large input. The
        // range check then refuses anything past the field's max.
        if (units != std::floor(units) || std::fabs(units) > 1000) {
            return refuse();
        }
        // The zero of a share or a step is 0.
        const int byte = static_cast<int>(units) + FactsOf(field).zero;
        if (!InRange(field, byte)) {
            return refuse();
        }
        parsed.byte = static_cast<std::uint8_t>(byte);
        return parsed;
    }
    }
    return refuse();
}

} // namespace melvaro
