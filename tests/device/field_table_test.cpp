/*
 * Pins down the field table against the device's two write paths. The bulk write body of a reset
 * block is checked byte for byte, each kind of field is checked for its live key, its live value
 * conversion and its bulk offset, and every block byte must map to exactly one field with a unique
 * key. Conversions add a fixed amount to the stored byte (bulk) or map it to a live value, and the
 * checks below require that each result lands in 1..100.
 */
#include <gtest/gtest.h>

#include <set>

#include "device/field_table.h"
#include "device/protocol.h"

namespace melvaro {
namespace {

// The bulk write body of a freshly reset block, as the device expects it.
TEST(ParameterBlock, DefaultBulkBodyByteForByte) {
    // Each expected byte is the default plus its bulk offset: a 0 dB tone is stored as 12 and sent
    // as 37, mic volume 99 is sent as 100.
    std::vector<int> expected = {
        37, 37, 37,  37, 37, 37, // microphone tone sets 0 and 1, 0 dB (+25)
        1,  1,  100,             // noise gate off, feedback suppression off, mic volume 99
    };
    // Nine bytes per program, at offsets 9, 18 and 27, in this order: volume, echo volume, reverb
    // volume, echo delay, echo repeat, reverb time, bass, mid, treble.
    for (int p = 0; p < 3; ++p) { // effect programs a..c: volume 79, echo/reverb 0, tone 0 dB
        expected.insert(expected.end(), {80, 1, 1, 1, 1, 1, 49, 49, 49});
    }
    expected.insert(expected.end(),
                    {1, 13, 1}); // source auto, input 0 dB, vocal cancel off (no offset)
    expected.insert(expected.end(), {37, 37, 37}); // music tone 0 dB
    expected.insert(expected.end(), {81, 6});      // music volume 80, key shift reset
    for (int c = 0; c < 8; ++c) {                  // output mixes: mic share 99, others 0
        expected.insert(expected.end(), {100, 1, 1, 1, 1});
    }
    for (int c = 0; c < 8; ++c) {
        expected.push_back(81); // output volumes 80
    }
    expected.insert(expected.end(), {1, 1, 1, 25, 25}); // crossover points, phase, max volumes
    // Checks the hand-built list's length first, so a miscounted list fails here rather than as a
    // mismatch at every later offset.
    ASSERT_EQ(expected.size(), ParameterBlock::kSize);

    ParameterBlock block;
    ResetParameters(block);
    // EncodeWriteFrame yields the body alone, without head or closing brace, so its length is
    // exactly kSize.
    const std::string body = EncodeWriteFrame(block);
    ASSERT_EQ(body.size(), ParameterBlock::kSize);
    for (std::size_t i = 0; i < body.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(body[i]), expected[i]) << "offset " << i;
    }
}

// A block filled with 0xEE and a fresh block must end up equal, so ResetParameters cannot depend
// on what the block held before.
TEST(ParameterBlock, ResetOverwritesEveryByte) {
    ParameterBlock dirty;
    for (auto& b : dirty.Bytes()) {
        b = 0xEE;
    }
    ParameterBlock clean;
    ResetParameters(dirty);
    ResetParameters(clean);
    EXPECT_EQ(dirty, clean);
}

// One field instance: its offset in the block, its live key, a stored value with its live form,
// and the bulk offset for that byte.
struct KeyCase {
    Field field;
    int index;
    std::size_t offset;
    const char* key;
    std::uint8_t value;
    std::uint8_t live;
    std::uint8_t bulk; // bulk offset of this byte
};

// One row per kind of field; letters of repeated fields at both ends of their range.
const KeyCase kKeyCases[] = {
    {Field::MicToneBass, 0, 0, "{mictab", 12, 25, 25},
    {Field::MicToneMid, 0, 1, "{mictam", 0, 1, 25},
    {Field::MicToneTreble, 1, 5, "{mictbt", 24, 49, 25},
    {Field::MicToneBass, 1, 3, "{mictbb", 3, 7, 25},
    {Field::NoiseGate, 0, 6, "{nosg", 1, 2, 1},
    {Field::FeedbackSuppression, 0, 7, "{fbdl", 5, 6, 1},
    {Field::MicVolume, 0, 8, "{micv", 99, 100, 1},
    {Field::EffectVolume, 0, 9, "{evola", 79, 80, 1},
    {Field::EchoVolume, 1, 19, "{cvolb", 0, 1, 1},
    {Field::ReverbVolume, 2, 29, "{revvc", 50, 51, 1},
    {Field::EchoDelay, 0, 12, "{edela", 1, 2, 1},
    {Field::EchoRepeat, 1, 22, "{ecreb", 2, 3, 1},
    {Field::ReverbTime, 2, 32, "{revtc", 3, 4, 1},
    {Field::EffectBass, 0, 15, "{effba", 48, 49, 25},
    {Field::EffectMid, 1, 25, "{effmb", 24, 25, 25},
    {Field::EffectTreble, 2, 35, "{efftc", 0, 1, 25},
    {Field::MusicSource, 0, 36, "{musi", 4, 5, 1},
    {Field::InputVolume, 0, 37, "{msiv", 31, 32, 1},
    {Field::VocalCancel, 0, 38, "{voic", 4, 4, 0},
    {Field::MusicToneBass, 0, 39, "{mustb", 24, 49, 25},
    {Field::MusicToneMid, 0, 40, "{mustm", 12, 25, 25},
    {Field::MusicToneTreble, 0, 41, "{mustt", 0, 1, 25},
    {Field::MusicVolume, 0, 42, "{musv", 80, 81, 1},
    {Field::KeyShift, 0, 43, "{pitc", 9, 9, 1},
    {Field::MicShare, 0, 44, "{chaoaa", 99, 100, 1},
    {Field::EffectLeftShare, 3, 60, "{chaodd", 1, 2, 1},
    {Field::EffectRightShare, 7, 81, "{chaoeh", 2, 3, 1},
    {Field::MusicLeftShare, 7, 82, "{chaobh", 3, 4, 1},
    {Field::MusicRightShare, 0, 48, "{chaoca", 4, 5, 1},
    {Field::OutputVolume, 3, 87, "{chavd", 80, 81, 1},
    {Field::OutputVolume, 7, 91, "{chavh", 0, 1, 1},
    {Field::HighPassPoint, 0, 92, "{subl", 25, 26, 1},
    {Field::LowPassPoint, 0, 93, "{subh", 0, 1, 1},
    {Field::Phase, 0, 94, "{phas", 1, 2, 1},
    {Field::MusicMaxVolume, 0, 95, "{mcvx", 24, 25, 1},
    {Field::MicMaxVolume, 0, 96, "{mivx", 0, 1, 1},
};

// LiveValue and ValueFromLive must be inverses: tone fields map v to 2v + 1 (12 → 25, 3 → 7), most
// fields to v + 1, and keyShift and vocalCancel keep v; FieldForKey must undo LiveKey.
TEST(FieldTable, KeysValuesAndOffsets) {
    for (const KeyCase& c : kKeyCases) {
        // In an output-mix key the first letter after {chao picks the share (a mic, b music left,
        // c music right, d effect left, e effect right) and the second picks the channel a to h.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(FieldOffset(c.field, c.index), c.offset);
        EXPECT_EQ(LiveKey(c.field, c.index), c.key);
        EXPECT_EQ(LiveValue(c.field, c.value), c.live);
        EXPECT_EQ(ValueFromLive(c.field, c.live), c.value);
        EXPECT_EQ(BulkOffset(c.offset), c.bulk);
        const auto found = FieldForKey(c.key);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->field, c.field);
        EXPECT_EQ(found->index, c.index);
    }
}

// Bulk offsets: +25 for the 18 tone bytes (mic tone 0–5, effect tone 15–17, 24–26 and 33–35, music
// tone 39–41), 0 for vocalCancel at 38, and +1 for everything else.
TEST(FieldTable, BulkOffsetsByRange) {
    const std::set<std::size_t> plus25 = {0,  1,  2,  3,  4,  5,  15, 16, 17,
                                          24, 25, 26, 33, 34, 35, 39, 40, 41};
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        const int expected = plus25.count(i) ? 25 : (i == 38 ? 0 : 1);
        EXPECT_EQ(BulkOffset(i), expected) << "offset " << i;
    }
}

// Every block byte has a field, a unique live key and, in range, frame bytes that
// can never be 0, "{" or "}".
TEST(FieldTable, EveryByteHasAUniqueKeyAndSafeFrameBytes) {
    // Collects every key so that a duplicate shows up on insert and the final count can be checked
    // against kSize.
    std::set<std::string> keys;
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const FieldAt at = FieldAtOffset(offset);
        EXPECT_EQ(FieldOffset(at.field, at.index), offset);
        const std::string key = LiveKey(at.field, at.index);
        EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
        // Keys run from five characters, as in {micv, to seven, as in {chaoaa.
        EXPECT_GE(key.size(), 5u);
        EXPECT_LE(key.size(), 7u);
        const FieldFacts& facts = FactsOf(at.field);
        // Every in-range value, in both its live and bulk forms, must stay within 1..100, which
        // keeps it clear of 0 and of '{' (123) and '}' (125).
        for (int v = facts.min; v <= facts.max; ++v) {
            const int live = LiveValue(at.field, static_cast<std::uint8_t>(v));
            const int bulk = v + BulkOffset(offset);
            EXPECT_TRUE(live >= 1 && live <= 100) << key << " " << v;
            EXPECT_TRUE(bulk >= 1 && bulk <= 100) << key << " " << v;
        }
    }
    EXPECT_EQ(keys.size(), ParameterBlock::kSize);
    // {chao lacks its two letters, {chaoai names a ninth channel that does not exist, and {read}
    // is a protocol word rather than a key.
    EXPECT_FALSE(FieldForKey("{chao").has_value());
    EXPECT_FALSE(FieldForKey("{chaoai").has_value());
    EXPECT_FALSE(FieldForKey("{read}").has_value());
}

// The index appears in the name only for repeated fields.
TEST(FieldTable, Names) {
    EXPECT_EQ(FieldName(Field::MicVolume), "micVolume");
    EXPECT_EQ(FieldName(Field::MicShare, 3), "outputMix[3].micShare");
    EXPECT_EQ(FieldName(Field::EffectTreble, 2), "effectProgram[2].treble");
}

} // namespace
} // namespace melvaro
