#include "field_reading.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace melvaro {
namespace {

constexpr std::array<std::string_view, kCrossoverPoints> kHighPass{
    "OFF        ", "20.0     Hz", "21.2     Hz", "22.4     Hz", "23.7     Hz", "25.0     Hz",
    "26.5     Hz", "28.0     Hz", "29.5     Hz", "31.5     Hz", "33.5     Hz", "35.5     Hz",
    "37.5     Hz", "40.0     Hz", "42.5     Hz", "45.0     Hz", "47.5     Hz", "50.0     Hz",
    "53.0     Hz", "56.0     Hz", "59.5     Hz", "63.0     Hz", "67.0     Hz", "71.0     Hz",
    "75.0     Hz", "80.0     Hz",
};
constexpr std::array<std::string_view, kCrossoverPoints> kLowPass{
    "80.0     Hz", "85.0     Hz", "90.0     Hz", "95.0     Hz", "100.0    Hz", "106.0    Hz",
    "112.0    Hz", "118.0    Hz", "125.0    Hz", "132.0    Hz", "140.0    Hz", "150.0    Hz",
    "160.0    Hz", "170.0    Hz", "180.0    Hz", "190.0    Hz", "200.0    Hz", "212.0    Hz",
    "224.0    Hz", "237.0    Hz", "250.0    Hz", "265.0    Hz", "280.0    Hz", "295.0    Hz",
    "315.0    Hz", "335.0    Hz",
};

constexpr std::array<std::string_view, 2> kOffOn{"off", "on"};
constexpr std::array<std::string_view, 5> kSources{"auto", "VOD", "DVD", "VCD", "BGM"};
constexpr std::array<std::string_view, 4> kVocalCancel{"off", "left", "right", "both"};
constexpr std::array<std::string_view, 9> kKeyShift{"#1", "#2", "#3", "#4", "RST",
                                                    "b1", "b2", "b3", "b4"};
constexpr std::array<std::string_view, 2> kPhase{"normal", "inverted"};

// The byte that reads 0 dB, for the whole-decibel fields.
int DecibelZero(Field field) {
    switch (field) {
    case Field::MicToneBass:
    case Field::MicToneMid:
    case Field::MicToneTreble:
    case Field::MusicToneBass:
    case Field::MusicToneMid:
    case Field::MusicToneTreble:
    case Field::InputVolume:
        return 12;
    case Field::MicVolume:
    case Field::EffectVolume:
        return 99;
    case Field::MusicVolume:
    case Field::OutputVolume:
        return 80;
    case Field::MusicMaxVolume:
    case Field::MicMaxVolume:
        return 24;
    default:
        return 0;
    }
}

std::string_view UnitOf(ReadingKind kind) {
    switch (kind) {
    case ReadingKind::Decibel:
    case ReadingKind::HalfDecibel:
        return "dB";
    case ReadingKind::Percent:
        return "%";
    default:
        return {};
    }
}

bool InRange(Field field, int byte) {
    const FieldFacts& facts = FactsOf(field);
    return byte >= facts.min && byte <= facts.max;
}

std::span<const std::string_view, kCrossoverPoints> ListOf(Field field) {
    return field == Field::HighPassPoint ? HighPassListTexts() : LowPassListTexts();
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
    text = Trim(text);
    if (!unit.empty() && text.size() >= unit.size() &&
        EqualsNoCase(text.substr(text.size() - unit.size()), unit)) {
        text = Trim(text.substr(0, text.size() - unit.size()));
    }
    return text;
}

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
    return kHighPass;
}
std::span<const std::string_view, kCrossoverPoints> LowPassListTexts() {
    return kLowPass;
}

ReadingKind KindOf(Field field) {
    switch (field) {
    case Field::EffectBass:
    case Field::EffectMid:
    case Field::EffectTreble:
        return ReadingKind::HalfDecibel;
    case Field::EchoVolume:
    case Field::ReverbVolume:
    case Field::EchoDelay:
    case Field::EchoRepeat:
    case Field::ReverbTime:
    case Field::MicShare:
    case Field::EffectLeftShare:
    case Field::EffectRightShare:
    case Field::MusicLeftShare:
    case Field::MusicRightShare:
        return ReadingKind::Percent;
    case Field::FeedbackSuppression:
        return ReadingKind::Step;
    case Field::NoiseGate:
    case Field::MusicSource:
    case Field::VocalCancel:
    case Field::KeyShift:
    case Field::Phase:
        return ReadingKind::Choice;
    case Field::HighPassPoint:
    case Field::LowPassPoint:
        return ReadingKind::Crossover;
    default:
        return ReadingKind::Decibel;
    }
}

std::span<const std::string_view> ChoiceWords(Field field) {
    switch (field) {
    case Field::NoiseGate:
        return kOffOn;
    case Field::MusicSource:
        return kSources;
    case Field::VocalCancel:
        return kVocalCancel;
    case Field::KeyShift:
        return kKeyShift;
    case Field::Phase:
        return kPhase;
    default:
        return {};
    }
}

Reading ReadingOf(Field field, std::uint8_t byte) {
    const ReadingKind kind = KindOf(field);
    Reading reading;
    reading.unit = UnitOf(kind);
    if (!InRange(field, byte)) {
        reading.value = "#" + std::to_string(byte);
        reading.unit = {};
        reading.inRange = false;
        return reading;
    }
    switch (kind) {
    case ReadingKind::Decibel:
        reading.value = std::to_string(byte - DecibelZero(field));
        break;
    case ReadingKind::HalfDecibel:
        reading.value = HalfText(byte - 24);
        break;
    case ReadingKind::Percent:
    case ReadingKind::Step:
        reading.value = std::to_string(byte);
        break;
    case ReadingKind::Choice:
        reading.value = ChoiceWords(field)[byte - FactsOf(field).min];
        break;
    case ReadingKind::Crossover:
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
        std::string text =
            ReadingOf(field, facts.min).value + " to " + ReadingOf(field, facts.max).value;
        if (kind == ReadingKind::HalfDecibel) {
            text += " in steps of 0.5";
        }
        if (!UnitOf(kind).empty()) {
            text += " (";
            text += UnitOf(kind);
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
        parsed.error = "takes " + RangeText(field) + ", or #0 to #255 for a raw byte, not '" +
                       std::string(text) + "'";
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
        if (field == Field::HighPassPoint && EqualsNoCase(trimmed, "OFF")) {
            parsed.byte = 0;
            return parsed;
        }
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
        const std::optional<double> value = Number(WithoutUnit(trimmed, UnitOf(kind)));
        if (!value && kind == ReadingKind::Step && EqualsNoCase(trimmed, "off")) {
            parsed.byte = 0;
            return parsed;
        }
        if (!value) {
            return refuse();
        }
        // Whole units, or halves for the effect tones; nothing in between.
        const double units = kind == ReadingKind::HalfDecibel ? *value * 2 : *value;
        if (units != std::floor(units) || std::fabs(units) > 1000) {
            return refuse();
        }
        const int offset = kind == ReadingKind::Decibel       ? DecibelZero(field)
                           : kind == ReadingKind::HalfDecibel ? 24
                                                              : 0;
        const int byte = static_cast<int>(units) + offset;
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
