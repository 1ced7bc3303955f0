// Names and readings of every field, both ways: what the panels show, what the
// command line and the text form of a set take back.
#include "device/field_reading.h"
#include "device/parameter_names.h"

#include <gtest/gtest.h>

#include <set>

#include "device/parameter_block.h"
#include "device/range_report.h"

namespace melvaro {
namespace {

// One expected mapping: a field's dotted name, a stored byte, and the exact text ReadingText makes
// from it, unit included.
struct Row {
    const char* name;
    std::uint8_t byte;
    const char* reading; // ReadingText
};

// One row or more for every field, at the ends of its range and where the
// panels put a mark (0 dB, the default, a list entry).
const Row kRows[] = {
    {"micTone[0].bass", 0, "-12 dB"},
    {"micTone[0].mid", 12, "0 dB"},
    {"micTone[1].treble", 24, "12 dB"},
    {"noiseGate", 0, "off"},
    {"noiseGate", 1, "on"},
    {"feedbackSuppression", 0, "0"},
    {"feedbackSuppression", 5, "5"},
    {"micVolume", 0, "-99 dB"},
    {"micVolume", 89, "-10 dB"},
    {"micVolume", 99, "0 dB"},
    {"effectProgram[0].effectVolume", 79, "-20 dB"},
    {"effectProgram[1].echoVolume", 99, "99 %"},
    {"effectProgram[2].reverbVolume", 0, "0 %"},
    {"effectProgram[0].echoDelay", 50, "50 %"},
    {"effectProgram[0].echoRepeat", 7, "7 %"},
    {"effectProgram[0].reverbTime", 98, "98 %"},
    {"effectProgram[0].bass", 21, "-1.5 dB"},
    {"effectProgram[1].mid", 24, "0.0 dB"},
    {"effectProgram[2].treble", 0, "-12.0 dB"},
    {"effectProgram[2].treble", 48, "12.0 dB"},
    {"musicSource", 0, "auto"},
    {"musicSource", 1, "VOD"},
    {"musicSource", 4, "BGM"},
    {"inputVolume", 0, "-12 dB"},
    {"inputVolume", 31, "19 dB"},
    {"vocalCancel", 1, "off"},
    {"vocalCancel", 4, "both"},
    {"musicTone.bass", 15, "3 dB"},
    {"musicTone.mid", 12, "0 dB"},
    {"musicTone.treble", 0, "-12 dB"},
    {"musicVolume", 0, "-80 dB"},
    {"keyShift", 1, "#1"},
    {"keyShift", 3, "#3"},
    {"keyShift", 5, "RST"},
    {"keyShift", 7, "b2"},
    {"keyShift", 9, "b4"},
    {"outputMix[0].micShare", 50, "50 %"},
    {"outputMix[7].effectLeftShare", 1, "1 %"},
    {"outputMix[3].effectRightShare", 0, "0 %"},
    {"outputMix[6].musicLeftShare", 99, "99 %"},
    {"outputMix[5].musicRightShare", 10, "10 %"},
    {"outputVolume[3]", 60, "-20 dB"},
    {"outputVolume[7]", 80, "0 dB"},
    {"highPassPoint", 0, "OFF"},
    {"highPassPoint", 9, "31.5 Hz"},
    {"highPassPoint", 25, "80.0 Hz"},
    {"lowPassPoint", 0, "80.0 Hz"},
    {"lowPassPoint", 25, "335.0 Hz"},
    {"phase", 0, "normal"},
    {"phase", 1, "inverted"},
    {"musicMaxVolume", 0, "-24 dB"},
    {"micMaxVolume", 24, "0 dB"},
    // Outside the range: kept as the raw byte.
    {"micVolume", 100, "#100"},
    {"keyShift", 0, "#0"},
    {"vocalCancel", 0, "#0"},
    {"highPassPoint", 26, "#26"},
    {"effectProgram[0].bass", 255, "#255"},
};

// For each row the name must resolve to an offset that names itself back, the byte must read as
// the row's text, and that text must parse back to the byte.
TEST(FieldReading, EveryFieldReadsAsThePanelsShowIt) {
    std::set<Field> seen;
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.byte));
        // Worked example: micVolume resolves to offset 8, and byte 89 there reads as -10 dB (89 -
        // 99); effectProgram[0].bass byte 21 reads -1.5 dB, at 0.5 dB per step from 24.
        const auto offset = OffsetOfName(row.name);
        ASSERT_TRUE(offset);
        EXPECT_EQ(ParameterName(*offset), row.name);
        // Repeated fields share one Field, so outputMix[7] and outputMix[0] add the same entry to
        // seen.
        const Field field = FieldAtOffset(*offset).field;
        seen.insert(field);
        EXPECT_EQ(ReadingText(ReadingOf(field, row.byte)), row.reading);
        // ... and the table's text, unit included, is taken back.
        EXPECT_EQ(ParseReading(field, row.reading).byte, row.byte);
    }
    // kFieldCount counts kinds of field rather than offsets, so one row per kind is enough to
    // pass; the message points at a kind no row covers.
    EXPECT_EQ(seen.size(), kFieldCount) << "a field without a row";
}

// Exhaustive round trip: every offset of the block times all 256 byte values, in range or not.
TEST(FieldReading, EveryByteOfEveryFieldComesBack) {
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const Field field = FieldAtOffset(offset).field;
        // Name and offset must be a bijection over the whole block, not only for the rows above.
        EXPECT_EQ(OffsetOfName(ParameterName(offset)), offset);
        for (int byte = 0; byte < 256; ++byte) {
            const Reading reading = ReadingOf(field, static_cast<std::uint8_t>(byte));
            const FieldFacts& facts = FactsOf(field);
            // inRange must agree exactly with FactsOf's inclusive min..max; a byte outside still
            // gets a value (the raw #n form in kRows) that has to parse back.
            EXPECT_EQ(reading.inRange, byte >= facts.min && byte <= facts.max);
            // The parser is fed reading.value rather than ReadingText, so that form of the reading
            // must round-trip as well.
            const ParsedReading parsed = ParseReading(field, reading.value);
            // ASSERT stops at the first byte that fails, so one broken field does not flood the
            // output with hundreds of failures.
            ASSERT_EQ(parsed.byte, byte)
                << ParameterName(offset) << " '" << reading.value << "' " << parsed.error;
        }
    }
}

// Typed input is forgiving about spaces, unit case and a trailing .0, but refuses anything that is
// not an exact step inside the range or a raw #0 to #255.
TEST(FieldReading, TakesWhatAPersonTypes) {
    struct Case {
        Field field;
        const char* text;
        // A negative byte marks text that must be refused.
        int byte; // -1: refused
    };
    // Worked cases: -10 dB is 89 (-10 + 99) and treble +3 is 15 (3 + 12); -10.5 falls between
    // whole-dB steps, -1.25 between 0.5 dB steps, and 12.5 lies above the 12.0 maximum.
    const Case cases[] = {
        {Field::MicVolume, "-10", 89},
        {Field::MicVolume, " -10 dB ", 89},
        {Field::MicVolume, "-10DB", 89},
        {Field::MicVolume, "-10.0", 89},
        {Field::MicToneTreble, "+3", 15},
        {Field::MicVolume, "1", -1},
        {Field::MicVolume, "-100", -1},
        {Field::MicVolume, "-10.5", -1},
        {Field::MicVolume, "ten", -1},
        {Field::MicVolume, "", -1},
        {Field::MicVolume, "+-3", -1},
        {Field::MicVolume, "1e1", -1},
        {Field::MicVolume, "nan", -1},
        {Field::EffectBass, "-1.5", 21},
        {Field::EffectBass, "-1.25", -1},
        {Field::EffectBass, "12.5", -1},
        {Field::MicShare, "50%", 50},
        {Field::MicShare, "100", -1},
        {Field::FeedbackSuppression, "off", 0},
        {Field::FeedbackSuppression, "6", -1},
        {Field::MusicSource, "vod", 1},
        {Field::MusicSource, "CD", -1},
        {Field::VocalCancel, "BOTH", 4},
        {Field::KeyShift, "B2", 7},
        {Field::KeyShift, "rst", 5},
        {Field::KeyShift, "#3", 3},
        {Field::KeyShift, "#10", 10}, // raw, outside the range
        {Field::HighPassPoint, "off", 0},
        {Field::HighPassPoint, "31.5Hz", 9},
        {Field::HighPassPoint, "31.5", 9},
        {Field::HighPassPoint, "31.4Hz", -1},
        {Field::LowPassPoint, "335Hz", 25},
        {Field::LowPassPoint, "335.0    Hz", 25},
        {Field::LowPassPoint, "OFF", -1},
        {Field::Phase, "inverted", 1},
        {Field::Phase, "#2", 2},
        {Field::Phase, "#256", -1},
        {Field::Phase, "#", -1},
        {Field::Phase, "#-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedReading parsed = ParseReading(c.field, c.text);
        // A refusal must give no byte and an error that says what the field takes and quotes the
        // typed text.
        if (c.byte < 0) {
            EXPECT_FALSE(parsed.byte);
            EXPECT_NE(parsed.error.find("takes"), std::string::npos);
            EXPECT_NE(parsed.error.find(c.text), std::string::npos);
        } else {
            EXPECT_EQ(parsed.byte, c.byte) << parsed.error;
        }
    }
    // The full wording: the range with its unit, the raw-byte escape, then the rejected text in
    // quotes.
    EXPECT_EQ(ParseReading(Field::MicVolume, "1").error,
              "takes -99 to 0 (dB), or #0 to #255 for a raw byte, not '1'");
    // List fields spell out every entry in place of a numeric range.
    EXPECT_EQ(ParseReading(Field::MusicSource, "CD").error,
              "takes auto, VOD, DVD, VCD or BGM, or #0 to #255 for a raw byte, not 'CD'");
}

// Each entry of both crossover lists is padded to 11 characters: OFF plus eight spaces, or 100.0,
// four spaces and Hz.
TEST(FieldReading, CrossoverListsAreTheListsTexts) {
    for (const auto& list : {HighPassListTexts(), LowPassListTexts()}) {
        for (std::string_view text : list) {
            EXPECT_EQ(text.size(), 11u) << text;
        }
    }
    EXPECT_EQ(HighPassListTexts()[0], "OFF        ");
    EXPECT_EQ(LowPassListTexts()[4], "100.0    Hz");
}

// NearestNames gives up to three suggestions, best first; a case lists only the ones that must
// come first.
TEST(ParameterNames, MistypedNamesGetTheNearest) {
    struct Case {
        const char* typed;
        std::vector<std::string> nearest; // the first ones expected
    };
    // Covered: a difference of case alone, an index past the end mapped to [0], a cut-short
    // prefix, a last part matching all three effect programs in index order, and nothing near
    // enough.
    const Case cases[] = {
        {"micVolum", {"micVolume"}},
        {"MICVOLUME", {"micVolume"}}, // case alone is no mistake...
        {"outputVolume[9]", {"outputVolume[0]"}},
        {"micTone[1].bas", {"micTone[1].bass"}},
        {"keyshift", {"keyShift"}},
        {"zzzzzzzzzzzz", {}},
        // Cut short, or the last part of a name alone.
        {"micVol", {"micVolume"}},
        {"echoVolume",
         {"effectProgram[0].echoVolume", "effectProgram[1].echoVolume",
          "effectProgram[2].echoVolume"}},
        {"musicRight", {"outputMix[0].musicRightShare"}},
        // Far longer than any name: no guess (and no time spent on one).
        {"micVolumexxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::vector<std::string> nearest = NearestNames(c.typed);
        // More suggestions than expected are allowed, but the expected ones must lead, and an
        // empty expectation means no suggestion at all.
        ASSERT_GE(nearest.size(), c.nearest.size());
        EXPECT_LE(nearest.size(), 3u);
        for (std::size_t i = 0; i < c.nearest.size(); ++i) {
            EXPECT_EQ(nearest[i], c.nearest[i]);
        }
        if (c.nearest.empty()) {
            EXPECT_TRUE(nearest.empty());
        }
    }
    // Lookup ignores case, so MICVOLUME is offset 8 and keyshift is 43, the offsets
    // field_table_test gives these fields.
    EXPECT_EQ(OffsetOfName("MICVOLUME"), 8u); // ... and is taken
    EXPECT_EQ(OffsetOfName("keyshift"), 43u);
    // outputVolume has indices 0 to 7 only, so [8] has no offset, and an empty name has none
    // either.
    EXPECT_FALSE(OffsetOfName("outputVolume[8]"));
    EXPECT_FALSE(OffsetOfName(""));
}

// A set with bytes outside their ranges is named: the first few with byte
// and range, and how many in all.
TEST(RangeReport, NamesTheFirstFewAndCounts) {
    // A freshly reset block holds only defaults, so the report is empty.
    ParameterBlock block;
    ResetParameters(block);
    EXPECT_EQ(OutOfRangeText(block), "");
    // One bad byte: a count of 1 with the singular verb, the name, the raw #255 and the range
    // micVolume takes.
    block[*OffsetOfName("micVolume")] = 255;
    EXPECT_EQ(OutOfRangeText(block),
              "1 parameter lies outside their ranges: micVolume holds #255 (takes -99 to 0 (dB))");
    // All bytes 0xFF: the count comes from OutOfRangeOffsets, and the first one named is offset 0,
    // so names follow block order.
    std::fill(block.Bytes().begin(), block.Bytes().end(), 0xFF);
    const std::string all = OutOfRangeText(block);
    EXPECT_EQ(all.find(std::to_string(OutOfRangeOffsets(block).size()) +
                       " parameters lie outside their ranges: micTone[0].bass holds #255"),
              0u)
        << all;
    // Five are named and the rest only counted; if 90 bytes were out of range the text would end
    // "; and 85 more".
    EXPECT_TRUE(
        all.ends_with("; and " + std::to_string(OutOfRangeOffsets(block).size() - 5) + " more"))
        << all;
}

} // namespace
} // namespace melvaro
