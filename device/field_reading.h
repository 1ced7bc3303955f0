#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "field_table.h"

namespace melvaro {

// How a field's byte reads on the panels, as numbers and words a person uses:
// levels in dB, tones from -12 to 12, effect tones in steps of 0.5, shares in
// percent, crossover points as their lists show them, and words for choices.
// The command line and the text form of a set read and write these.
ReadingKind KindOf(Field field);

struct Reading {
    // What the panels show, without padding: "-10", "-1.5", "50", "VOD",
    // "31.5Hz", "OFF". A byte outside the field's range, which no panel can
    // show truly, is written "#N" (N the byte) so that nothing is lost.
    std::string value;
    std::string_view unit; // "dB", "%" or empty
    bool inRange = true;
};

Reading ReadingOf(Field field, std::uint8_t byte);

// The reading as a table shows it: value and unit, e.g. "-10 dB", "31.5 Hz".
std::string ReadingText(const Reading& reading);

struct ParsedReading {
    std::optional<std::uint8_t> byte;
    std::string error; // why the text was refused, naming what the field takes
};

// Takes what ReadingOf gives back (and a little more a person may type: a
// trailing unit, "+3", "335Hz" for "335.0Hz", words in any case), or "#N" for
// any raw byte 0 to 255. Anything outside the field's range is refused.
ParsedReading ParseReading(Field field, std::string_view text);

// What a field takes, for messages and help: "-99 to 0 dB", "off, on".
std::string RangeText(Field field);

// The words of a choice field, in value order from the field's minimum.
std::span<const std::string_view> ChoiceWords(Field field);

} // namespace melvaro

namespace melvaro {

// The entries of the two crossover lists (the field table's words of the two
// crossover points).
std::span<const std::string_view, kCrossoverPoints> HighPassListTexts();
std::span<const std::string_view, kCrossoverPoints> LowPassListTexts();

} // namespace melvaro
