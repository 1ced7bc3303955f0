#include "field_table.h"

#include <cassert>

namespace melvaro {
namespace {

using enum Field;
using enum Repeat;
using enum LiveRule;

// Offsets, ranges, defaults, bulk offsets and keys are the device's wire and file
// format: nothing else in the program writes them down again.
constexpr std::array<FieldFacts, kFieldCount> kTable{{
    // field, name, repeat, offset, stride, min, max, default, bulk, key, live
    {MicToneBass, "micTone[%].bass", MicToneSet, 0, 3, 0, 24, 12, 25, "{mict%b", TwicePlusOne},
    {MicToneMid, "micTone[%].mid", MicToneSet, 1, 3, 0, 24, 12, 25, "{mict%m", TwicePlusOne},
    {MicToneTreble, "micTone[%].treble", MicToneSet, 2, 3, 0, 24, 12, 25, "{mict%t", TwicePlusOne},
    {NoiseGate, "noiseGate", None, 6, 0, 0, 1, 0, 1, "{nosg", PlusOne},
    {FeedbackSuppression, "feedbackSuppression", None, 7, 0, 0, 5, 0, 1, "{fbdl", PlusOne},
    {MicVolume, "micVolume", None, 8, 0, 0, 99, 99, 1, "{micv", PlusOne},
    {EffectVolume, "effectProgram[%].effectVolume", EffectProgram, 9, 9, 0, 99, 79, 1, "{evol%",
     PlusOne},
    {EchoVolume, "effectProgram[%].echoVolume", EffectProgram, 10, 9, 0, 99, 0, 1, "{cvol%",
     PlusOne},
    {ReverbVolume, "effectProgram[%].reverbVolume", EffectProgram, 11, 9, 0, 99, 0, 1, "{revv%",
     PlusOne},
    {EchoDelay, "effectProgram[%].echoDelay", EffectProgram, 12, 9, 0, 99, 0, 1, "{edel%", PlusOne},
    {EchoRepeat, "effectProgram[%].echoRepeat", EffectProgram, 13, 9, 0, 99, 0, 1, "{ecre%",
     PlusOne},
    {ReverbTime, "effectProgram[%].reverbTime", EffectProgram, 14, 9, 0, 99, 0, 1, "{revt%",
     PlusOne},
    {EffectBass, "effectProgram[%].bass", EffectProgram, 15, 9, 0, 48, 24, 25, "{effb%", PlusOne},
    {EffectMid, "effectProgram[%].mid", EffectProgram, 16, 9, 0, 48, 24, 25, "{effm%", PlusOne},
    {EffectTreble, "effectProgram[%].treble", EffectProgram, 17, 9, 0, 48, 24, 25, "{efft%",
     PlusOne},
    {MusicSource, "musicSource", None, 36, 0, 0, 4, 0, 1, "{musi", PlusOne},
    {InputVolume, "inputVolume", None, 37, 0, 0, 31, 12, 1, "{msiv", PlusOne},
    {VocalCancel, "vocalCancel", None, 38, 0, 1, 4, 1, 0, "{voic", Same},
    {MusicToneBass, "musicTone.bass", None, 39, 0, 0, 24, 12, 25, "{mustb", TwicePlusOne},
    {MusicToneMid, "musicTone.mid", None, 40, 0, 0, 24, 12, 25, "{mustm", TwicePlusOne},
    {MusicToneTreble, "musicTone.treble", None, 41, 0, 0, 24, 12, 25, "{mustt", TwicePlusOne},
    {MusicVolume, "musicVolume", None, 42, 0, 0, 80, 80, 1, "{musv", PlusOne},
    {KeyShift, "keyShift", None, 43, 0, 1, 9, 5, 1, "{pitc", Same},
    {MicShare, "outputMix[%].micShare", OutputChannel, 44, 5, 0, 99, 99, 1, "{chaoa%", PlusOne},
    {EffectLeftShare, "outputMix[%].effectLeftShare", OutputChannel, 45, 5, 0, 99, 0, 1, "{chaod%",
     PlusOne},
    {EffectRightShare, "outputMix[%].effectRightShare", OutputChannel, 46, 5, 0, 99, 0, 1,
     "{chaoe%", PlusOne},
    {MusicLeftShare, "outputMix[%].musicLeftShare", OutputChannel, 47, 5, 0, 99, 0, 1, "{chaob%",
     PlusOne},
    {MusicRightShare, "outputMix[%].musicRightShare", OutputChannel, 48, 5, 0, 99, 0, 1, "{chaoc%",
     PlusOne},
    {OutputVolume, "outputVolume[%]", OutputChannel, 84, 1, 0, 80, 80, 1, "{chav%", PlusOne},
    {HighPassPoint, "highPassPoint", None, 92, 0, 0, 25, 0, 1, "{subl", PlusOne},
    {LowPassPoint, "lowPassPoint", None, 93, 0, 0, 25, 0, 1, "{subh", PlusOne},
    {Phase, "phase", None, 94, 0, 0, 1, 0, 1, "{phas", PlusOne},
    {MusicMaxVolume, "musicMaxVolume", None, 95, 0, 0, 24, 24, 1, "{mcvx", PlusOne},
    {MicMaxVolume, "micMaxVolume", None, 96, 0, 0, 24, 24, 1, "{mivx", PlusOne},
}};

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

struct OffsetMap {
    std::array<FieldAt, ParameterBlock::kSize> at{};
    std::array<int, ParameterBlock::kSize> claims{};
};

// Which field owns each byte, derived from the table.
constexpr OffsetMap BuildOffsetMap() {
    OffsetMap map;
    for (const FieldFacts& facts : kTable) {
        for (int i = 0; i < CountOf(facts.repeat); ++i) {
            const std::size_t offset = facts.offset + static_cast<std::size_t>(i) * facts.stride;
            map.at[offset] = {facts.field, i};
            ++map.claims[offset];
        }
    }
    return map;
}
constexpr OffsetMap kOffsetMap = BuildOffsetMap();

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

char IndexLetter(int index) {
    return static_cast<char>('a' + index);
}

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
    assert(index >= 0 && index < CountOf(facts.repeat));
    return facts.offset + static_cast<std::size_t>(index) * facts.stride;
}

std::uint8_t BulkOffset(std::size_t offset) {
    return FactsOf(kOffsetMap.at[offset].field).bulkOffset;
}

std::string LiveKey(Field field, int index) {
    const FieldFacts& facts = FactsOf(field);
    assert(index >= 0 && index < CountOf(facts.repeat));
    return Substitute(facts.key, std::string(1, IndexLetter(index)));
}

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

FieldAt FieldAtOffset(std::size_t offset) {
    return kOffsetMap.at[offset];
}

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

std::string FieldName(Field field, int index) {
    return Substitute(FactsOf(field).name, std::to_string(index));
}

} // namespace melvaro
