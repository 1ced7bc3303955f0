#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parameter_block.h"

namespace melvaro {

// Every parameter kind of the block. A kind that repeats (a tone set, an effect
// program, an output channel) has one entry here and an index when used.
enum class Field : std::uint8_t {
    MicToneBass,
    MicToneMid,
    MicToneTreble,
    NoiseGate,
    FeedbackSuppression,
    MicVolume,
    EffectVolume,
    EchoVolume,
    ReverbVolume,
    EchoDelay,
    EchoRepeat,
    ReverbTime,
    EffectBass,
    EffectMid,
    EffectTreble,
    MusicSource,
    InputVolume,
    VocalCancel,
    MusicToneBass,
    MusicToneMid,
    MusicToneTreble,
    MusicVolume,
    KeyShift,
    MicShare,
    EffectLeftShare,
    EffectRightShare,
    MusicLeftShare,
    MusicRightShare,
    OutputVolume,
    HighPassPoint,
    LowPassPoint,
    Phase,
    MusicMaxVolume,
    MicMaxVolume,
};
inline constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::MicMaxVolume) + 1;

// How a field's value becomes the value byte of its live command.
enum class LiveRule : std::uint8_t {
    PlusOne,      // v + 1
    TwicePlusOne, // 2v + 1 (whole-decibel tone bytes)
    Same,         // v (selections that never hold 0)
};

// What the index of a repeated field selects, and so which letters its key takes.
enum class Repeat : std::uint8_t {
    None,          // one field
    MicToneSet,    // index 0..1, letters a..b
    EffectProgram, // index 0..2, letters a..c
    OutputChannel, // index 0..7, letters a..h
};

// How a field's byte reads on the panels, as numbers and words a person uses.
enum class ReadingKind : std::uint8_t {
    Decibel,     // whole decibels: byte - zero
    HalfDecibel, // effect tones: (byte - zero) / 2
    Percent,     // shares, echo and reverb: the byte itself
    Step,        // feedback suppression: 0 (off) to 5
    Choice,      // one word per value
    Crossover,   // an entry of the high-pass or low-pass list
};

// The entries of the two crossover lists exactly as the lists show them (11
// characters, the number at the left and "Hz" at the right), by index 0..25.
inline constexpr std::size_t kCrossoverPoints = 26;

struct FieldFacts {
    Field field;
    std::string_view name;
    Repeat repeat;
    std::uint8_t offset; // offset of index 0
    std::uint8_t stride; // distance between indices
    std::uint8_t min, max, defaultValue;
    std::uint8_t bulkOffset; // added to the stored value in the bulk write body
    // Live command key; for a repeated field '%' marks where the index letter goes.
    std::string_view key;
    LiveRule live;
    // How the byte reads: its kind, the byte that reads 0 (0 dB, or 0.0 for an
    // effect tone), the unit ("dB", "%" or none), and the words of a choice
    // (from the minimum) or the texts of a crossover list (by index).
    ReadingKind reading;
    std::uint8_t zero;
    std::string_view unit;
    std::span<const std::string_view> words;
};

// The single table of every field's facts, in Field order.
std::span<const FieldFacts, kFieldCount> FieldTable();
const FieldFacts& FactsOf(Field field);

// How many indices a field has (1 for a single field).
int RepeatCount(Repeat repeat);

// Offset in the block of a field at an index (0 for single fields).
std::size_t FieldOffset(Field field, int index = 0);

// The bulk offset of a block byte: +25, +1 or 0.
std::uint8_t BulkOffset(std::size_t offset);

// The live command key of a field at an index, e.g. "{chaoad".
std::string LiveKey(Field field, int index = 0);

// The live value byte for a stored value.
std::uint8_t LiveValue(Field field, std::uint8_t value);

// The stored value a live value byte stands for (the device side of LiveValue).
std::uint8_t ValueFromLive(Field field, std::uint8_t liveValue);

struct FieldAt {
    Field field;
    int index;
};
// Which field sits at a block offset.
FieldAt FieldAtOffset(std::size_t offset);
// Which field a full live key names ("{micv" -> MicVolume, "{chaobh" -> MusicLeftShare 7).
std::optional<FieldAt> FieldForKey(std::string_view key);

// A readable name for a field at an index, e.g. "outputMix[3].micShare".
std::string FieldName(Field field, int index = 0);

} // namespace melvaro
