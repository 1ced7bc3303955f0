/*
 * Keeps one constexpr table of every field's block offset, range, default, bulk offset, live key,
 * live rule and reading facts, and answers every lookup from it. A map built at compile time from
 * the table records which field and index own each byte of the parameter block. A static_assert
 * refuses a table whose rows leave Field order or leave a byte unclaimed or claimed twice. FactsOf
 * relies on that order to index the table directly by Field value, and the other functions derive
 * offsets, live keys, live values and names from a row.
 */
#include "field_table.h"

#include <cassert>

namespace melvaro {
namespace {

using enum Field;
using enum Repeat;
using enum LiveRule;
using enum ReadingKind;

// The words of the choices and the texts of the crossover lists, once.
constexpr std::array<std::string_view, 2> kOffOn{"off", "on"};
constexpr std::array<std::string_view, 5> kSources{"auto", "VOD", "DVD", "VCD", "BGM"};
constexpr std::array<std::string_view, 4> kVocalCancel{"off", "left", "right", "both"};
// KeyShift's minimum is 1, so "#1" is byte 1 and "RST" is byte 5, its default.
constexpr std::array<std::string_view, 9> kKeyShift{"#1", "#2", "#3", "#4", "RST",
                                                    "b1", "b2", "b3", "b4"};
constexpr std::array<std::string_view, 2> kPhase{"normal", "inverted"};
// Byte 0 of the high-pass field reads "OFF", its default, and the other 25 entries are
// frequencies.
constexpr std::array<std::string_view, kCrossoverPoints> kHighPass{
    "OFF        ", "20.0     Hz", "21.2     Hz", "22.4     Hz", "23.7     Hz", "25.0     Hz",
    "26.5     Hz", "28.0     Hz", "29.5     Hz", "31.5     Hz", "33.5     Hz", "35.5     Hz",
    "37.5     Hz", "40.0     Hz", "42.5     Hz", "45.0     Hz", "47.5     Hz", "50.0     Hz",
    "53.0     Hz", "56.0     Hz", "59.5     Hz", "63.0     Hz", "67.0     Hz", "71.0     Hz",
    "75.0     Hz", "80.0     Hz",
};
// The low-pass list starts at 80.0 Hz, where the high-pass list ends, and has no "OFF" entry.
constexpr std::array<std::string_view, kCrossoverPoints> kLowPass{
    "80.0     Hz", "85.0     Hz", "90.0     Hz", "95.0     Hz", "100.0    Hz", "106.0    Hz",
    "112.0    Hz", "118.0    Hz", "125.0    Hz", "132.0    Hz", "140.0    Hz", "150.0    Hz",
    "160.0    Hz", "170.0    Hz", "180.0    Hz", "190.0    Hz", "200.0    Hz", "212.0    Hz",
    "224.0    Hz", "237.0    Hz", "250.0    Hz", "265.0    Hz", "280.0    Hz", "295.0    Hz",
    "315.0    Hz", "335.0    Hz",
};
// The empty words shared by every numeric row.
constexpr std::span<const std::string_view> kNoWords{};

// Offsets, ranges, defaults, bulk offsets and keys are the device's wire and file
// format, and the reading columns how a person reads each byte: nothing else in
// the program writes them down again.
constexpr std::array<FieldFacts, kFieldCount> kTable{{
    // field, name, repeat, offset, stride, min, max, default, bulk, key, live,
    // reading, zero, unit, words
    {MicToneBass, "micTone[%].bass", MicToneSet, 0, 3, 0, 24, 12, 25, "{mict%b", TwicePlusOne,
     Decibel, 12, "dB", kNoWords},
    {MicToneMid, "micTone[%].mid", MicToneSet, 1, 3, 0, 24, 12, 25, "{mict%m", TwicePlusOne,
     Decibel, 12, "dB", kNoWords},
    {MicToneTreble, "micTone[%].treble", MicToneSet, 2, 3, 0, 24, 12, 25, "{mict%t", TwicePlusOne,
     Decibel, 12, "dB", kNoWords},
    {NoiseGate, "noiseGate", None, 6, 0, 0, 1, 0, 1, "{nosg", PlusOne, Choice, 0, "", kOffOn},
    {FeedbackSuppression, "feedbackSuppression", None, 7, 0, 0, 5, 0, 1, "{fbdl", PlusOne, Step, 0,
     "", kNoWords},
    {MicVolume, "micVolume", None, 8, 0, 0, 99, 99, 1, "{micv", PlusOne, Decibel, 99, "dB",
     kNoWords},
    {EffectVolume, "effectProgram[%].effectVolume", EffectProgram, 9, 9, 0, 99, 79, 1, "{evol%",
     PlusOne, Decibel, 99, "dB", kNoWords},
    {EchoVolume, "effectProgram[%].echoVolume", EffectProgram, 10, 9, 0, 99, 0, 1, "{cvol%",
     PlusOne, Percent, 0, "%", kNoWords},
    {ReverbVolume, "effectProgram[%].reverbVolume", EffectProgram, 11, 9, 0, 99, 0, 1, "{revv%",
     PlusOne, Percent, 0, "%", kNoWords},
    {EchoDelay, "effectProgram[%].echoDelay", EffectProgram, 12, 9, 0, 99, 0, 1, "{edel%", PlusOne,
     Percent, 0, "%", kNoWords},
    {EchoRepeat, "effectProgram[%].echoRepeat", EffectProgram, 13, 9, 0, 99, 0, 1, "{ecre%",
     PlusOne, Percent, 0, "%", kNoWords},
    {ReverbTime, "effectProgram[%].reverbTime", EffectProgram, 14, 9, 0, 99, 0, 1, "{revt%",
     PlusOne, Percent, 0, "%", kNoWords},
    {EffectBass, "effectProgram[%].bass", EffectProgram, 15, 9, 0, 48, 24, 25, "{effb%", PlusOne,
     HalfDecibel, 24, "dB", kNoWords},
    {EffectMid, "effectProgram[%].mid", EffectProgram, 16, 9, 0, 48, 24, 25, "{effm%", PlusOne,
     HalfDecibel, 24, "dB", kNoWords},
    {EffectTreble, "effectProgram[%].treble", EffectProgram, 17, 9, 0, 48, 24, 25, "{efft%",
     PlusOne, HalfDecibel, 24, "dB", kNoWords},
    {MusicSource, "musicSource", None, 36, 0, 0, 4, 0, 1, "{musi", PlusOne, Choice, 0, "",
     kSources},
    {InputVolume, "inputVolume", None, 37, 0, 0, 31, 12, 1, "{msiv", PlusOne, Decibel, 12, "dB",
     kNoWords},
    {VocalCancel, "vocalCancel", None, 38, 0, 1, 4, 1, 0, "{voic", Same, Choice, 0, "",
     kVocalCancel},
    {MusicToneBass, "musicTone.bass", None, 39, 0, 0, 24, 12, 25, "{mustb", TwicePlusOne, Decibel,
     12, "dB", kNoWords},
    {MusicToneMid, "musicTone.mid", None, 40, 0, 0, 24, 12, 25, "{mustm", TwicePlusOne, Decibel, 12,
     "dB", kNoWords},
    {MusicToneTreble, "musicTone.treble", None, 41, 0, 0, 24, 12, 25, "{mustt", TwicePlusOne,
     Decibel, 12, "dB", kNoWords},
    {MusicVolume, "musicVolume", None, 42, 0, 0, 80, 80, 1, "{musv", PlusOne, Decibel, 80, "dB",
     kNoWords},
    {KeyShift, "keyShift", None, 43, 0, 1, 9, 5, 1, "{pitc", Same, Choice, 0, "", kKeyShift},
    {MicShare, "outputMix[%].micShare", OutputChannel, 44, 5, 0, 99, 99, 1, "{chaoa%", PlusOne,
     Percent, 0, "%", kNoWords},
    {EffectLeftShare, "outputMix[%].effectLeftShare", OutputChannel, 45, 5, 0, 99, 0, 1, "{chaod%",
     PlusOne, Percent, 0, "%", kNoWords},
    {EffectRightShare, "outputMix[%].effectRightShare", OutputChannel, 46, 5, 0, 99, 0, 1,
     "{chaoe%", PlusOne, Percent, 0, "%", kNoWords},
    {MusicLeftShare, "outputMix[%].musicLeftShare", OutputChannel, 47, 5, 0, 99, 0, 1, "{chaob%",
     PlusOne, Percent, 0, "%", kNoWords},
    {MusicRightShare, "outputMix[%].musicRightShare", OutputChannel, 48, 5, 0, 99, 0, 1, "{chaoc%",
     PlusOne, Percent, 0, "%", kNoWords},
    {OutputVolume, "outputVolume[%]", OutputChannel, 84, 1, 0, 80, 80, 1, "{chav%", PlusOne,
     Decibel, 80, "dB", kNoWords},
    {HighPassPoint, "highPassPoint", None, 92, 0, 0, 25, 0, 1, "{subl", PlusOne, Crossover, 0, "",
     kHighPass},
    {LowPassPoint, "lowPassPoint", None, 93, 0, 0, 25, 0, 1, "{subh", PlusOne, Crossover, 0, "",
     kLowPass},
    {Phase, "phase", None, 94, 0, 0, 1, 0, 1, "{phas", PlusOne, Choice, 0, "", kPhase},
    {MusicMaxVolume, "musicMaxVolume", None, 95, 0, 0, 24, 24, 1, "{mcvx", PlusOne, Decibel, 24,
     "dB", kNoWords},
    {MicMaxVolume, "micMaxVolume", None, 96, 0, 0, 24, 24, 1, "{mivx", PlusOne, Decibel, 24, "dB",
     kNoWords},
}};

// The number of indices of each repeat. The fallback after the switch gives 1 for a value outside
// the enum.
constexpr int CountOf(Repeat repeat) {
    switch (repeat) {
    case None:
        return 1;
    case MicToneSet:
        return 2;
    case EffectProgram:
        return 3;
    case OutputChannel:
        return 8;
    }
    return 1;
}

// Holds the owning field and index of each block byte, plus how many table rows claimed it. The
// claim counts are read only by the consistency check.
struct OffsetMap {
    std::array<FieldAt, ParameterBlock::kSize> at{};
    std::array<int, ParameterBlock::kSize> claims{};
};

// Which field owns each byte, derived from the table.
constexpr OffsetMap BuildOffsetMap() {
    OffsetMap map;
    for (const FieldFacts& facts : kTable) {
        for (int i = 0; i < CountOf(facts.repeat); ++i) {
            // Index i sits at offset + i * stride. EffectVolume (offset 9, stride 9) takes bytes
            // 9, 18 and 27, and OutputVolume (offset 84, stride 1) takes bytes 84 through 91.
            const std::size_t offset = facts.offset + static_cast<std::size_t>(i) * facts.stride;
            // A byte claimed twice keeps the later row here, but its count of 2 fails the check
            // below.
            map.at[offset] = {facts.field, i};
            ++map.claims[offset];
        }
    }
    return map;
}
constexpr OffsetMap kOffsetMap = BuildOffsetMap();

// The first loop ties row i to Field value i, which FactsOf needs. The second loop requires every
// block byte to be claimed exactly once. The highest byte claimed is 96 (MicMaxVolume), so passing
// means the block is 97 bytes.
constexpr bool TableIsConsistent() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].field) != i) {
            return false;
        }
    }
    for (int claims : kOffsetMap.claims) {
        if (claims != 1) {
            return false; // a gap or an overlap in the layout
        }
    }
    return true;
}
static_assert(TableIsConsistent(), "every block byte belongs to exactly one field, in Field order");

// Index 0 gives 'a', so output channel 7 gives 'h'.
char IndexLetter(int index) {
    return static_cast<char>('a' + index);
}

// Every '%' is replaced, and a pattern without one comes back unchanged, which is how keys and
// names of single fields pass through.
std::string Substitute(std::string_view pattern, std::string_view with) {
    std::string out;
    out.reserve(pattern.size() + with.size());
    for (char c : pattern) {
        if (c == '%') {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::span<const FieldFacts, kFieldCount> FieldTable() {
    return kTable;
}

const FieldFacts& FactsOf(Field field) {
    return kTable[static_cast<std::size_t>(field)];
}

int RepeatCount(Repeat repeat) {
    return CountOf(repeat);
}

std::size_t FieldOffset(Field field, int index) {
    const FieldFacts& facts = FactsOf(field);
    // The index must be below the row's repeat count, and a single field takes only 0. The assert
    // checks this only when NDEBUG is not defined.
    assert(index >= 0 && index < CountOf(facts.repeat));
    return facts.offset + static_cast<std::size_t>(index) * facts.stride;
}

// The offset must be below the block size, since it indexes the map unchecked. The bulk column
// gives 25 for tone fields, 0 for vocal cancel and 1 for the rest.
std::uint8_t BulkOffset(std::size_t offset) {
    return FactsOf(kOffsetMap.at[offset].field).bulkOffset;
}

std::string LiveKey(Field field, int index) {
    const FieldFacts& facts = FactsOf(field);
    assert(index >= 0 && index < CountOf(facts.repeat));
    // The letter replaces '%', which need not be at the end: MicToneBass index 1 gives "{mictbb".
    return Substitute(facts.key, std::string(1, IndexLetter(index)));
}

// PlusOne sends 99 as 100. TwicePlusOne sends tone byte 12 (reads 0 dB) as 25 and 24 as 49. Same
// is used by the two choice rows with minimum 1.
std::uint8_t LiveValue(Field field, std::uint8_t value) {
    switch (FactsOf(field).live) {
    case PlusOne:
        return static_cast<std::uint8_t>(value + 1);
    case TwicePlusOne:
        return static_cast<std::uint8_t>(2 * value + 1);
    case Same:
        return value;
    }
    return value;
}

// Reverses LiveValue: under PlusOne 100 gives 99, and under TwicePlusOne 25 gives 12. The
// arithmetic is done in int and then narrowed, so a live 0 under PlusOne becomes 255. Under
// TwicePlusOne even bytes round down (26 gives 12) and 0 gives 0.
std::uint8_t ValueFromLive(Field field, std::uint8_t liveValue) {
    switch (FactsOf(field).live) {
    case PlusOne:
        return static_cast<std::uint8_t>(liveValue - 1);
    case TwicePlusOne:
        return static_cast<std::uint8_t>((liveValue - 1) / 2);
    case Same:
        return liveValue;
    }
    return liveValue;
}

// The offset must be below the block size, because the map is indexed unchecked.
FieldAt FieldAtOffset(std::size_t offset) {
    return kOffsetMap.at[offset];
}

// Searches every row and index in order, building each repeated key with LiveKey. The key must
// match in full and in case.
std::optional<FieldAt> FieldForKey(std::string_view key) {
    for (const FieldFacts& facts : kTable) {
        for (int i = 0; i < CountOf(facts.repeat); ++i) {
            if (facts.repeat == None ? key == facts.key : key == LiveKey(facts.field, i)) {
                return FieldAt{facts.field, i};
            }
        }
    }
    return std::nullopt;
}

// The index is written in decimal in place of '%', so single fields keep their name as it is.
std::string FieldName(Field field, int index) {
    return Substitute(FactsOf(field).name, std::to_string(index));
}

} // namespace melvaro
