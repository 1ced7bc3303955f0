/*
 * Drives the simulator's DeviceModel one frame at a time through Apply. Each DeviceAnswer is
 * checked for its reply, its meaning text and, for a store, its problem text, and each resulting
 * block is checked byte by byte. Live frames are tested against hand-worked offsets and encodings
 * and then against every entry of the field table. Refused values, unknown frames, bulk write and
 * read, effect program selection and storing to a file are covered. Most cases build a fresh
 * model, so no state carries between them.
 */
#include "sim/device_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "device/field_table.h"
#include "device/parameter_file.h"
#include "device/protocol.h"

namespace melvaro::sim {
namespace {

// The baseline block. A test compares against it to prove that nothing but the intended byte
// changed.
ParameterBlock Defaults() {
    ParameterBlock block;
    ResetParameters(block);
    return block;
}

// Each int becomes one char, so bytes such as 0 or 101 can be written without string escapes.
std::string Bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) {
        text += static_cast<char>(v);
    }
    return text;
}

// Annotated live frames, one of each kind of value rule and key shape.
TEST(DeviceModel, AppliesLiveFrames) {
    // Offsets are written as group start plus stride times index. The key's last letter counts
    // from a = 0, so "d" is channel 3 and "c" is program 2.
    struct Case {
        std::string frame;
        std::size_t offset;
        std::uint8_t value;
        const char* meaning;
    };
    // clang-format off
    const Case cases[] = {
        // key + value byte + "}"     offset       value  rule
        {LiveCommand("{micv", 50),    8,           49,    "micVolume = 49"},                   // v + 1
        {LiveCommand("{mictbt", 5),   5,           2,     "micTone[1].treble = 2"},            // 2v + 1
        {LiveCommand("{mustm", 49),   40,          24,    "musicTone.mid = 24"},               // 2v + 1
        {LiveCommand("{voic", 4),     38,          4,     "vocalCancel = 4"},                  // v
        {LiveCommand("{pitc", 9),     43,          9,     "keyShift = 9"},                     // v
        {LiveCommand("{chaoad", 13),  44 + 5 * 3,  12,    "outputMix[3].micShare = 12"},       // channel d
        {LiveCommand("{chaobh", 100), 47 + 5 * 7,  99,    "outputMix[7].musicLeftShare = 99"}, // channel h
        {LiveCommand("{efftc", 1),    17 + 9 * 2,  0,     "effectProgram[2].treble = 0"},      // program c
        {LiveCommand("{chavh", 1),    84 + 7,      0,     "outputVolume[7] = 0"},
        {LiveCommand("{mivx", 25),    96,          24,    "micMaxVolume = 24"},
    };
    // clang-format on
    for (const Case& c : cases) {
        DeviceModel device(ParameterBlock{});
        const DeviceAnswer answer = device.Apply(c.frame);
        // An accepted live frame is echoed unchanged.
        EXPECT_EQ(answer.reply, c.frame) << c.meaning; // echoed as received
        EXPECT_EQ(answer.meaning, c.meaning);
        EXPECT_EQ(device.Block()[c.offset], c.value) << c.meaning;
    }
}

// Through the table: every field at every index, at both ends of its range, lands
// on its own byte and nowhere else.
TEST(DeviceModel, EveryLiveKeyOfTheTableSetsItsOwnByte) {
    // The whole block is compared, not just the target byte, so a value landing on a wrong offset
    // also fails. `min` and `max` are stored bytes, and LiveValue turns each into its wire byte.
    for (const FieldFacts& facts : FieldTable()) {
        for (int index = 0; index < RepeatCount(facts.repeat); ++index) {
            for (std::uint8_t value : {facts.min, facts.max}) {
                DeviceModel device(Defaults());
                const std::string frame =
                    LiveCommand(LiveKey(facts.field, index), LiveValue(facts.field, value));
                EXPECT_EQ(device.Apply(frame).reply, frame);
                ParameterBlock expected = Defaults();
                expected[FieldOffset(facts.field, index)] = value;
                EXPECT_EQ(device.Block(), expected)
                    << FieldName(facts.field, index) << " " << +value;
            }
        }
    }
}

TEST(DeviceModel, RefusesLiveBytesThatEncodeNoValueInRange) {
    const std::string frames[] = {
        Bytes({'{', 'm', 'i', 'c', 'v', 0, '}'}),            // v + 1 = 0: no value
        Bytes({'{', 'm', 'i', 'c', 'v', 101, '}'}),          // 100 is beyond 99
        Bytes({'{', 'm', 'i', 'c', 't', 'a', 'b', 24, '}'}), // even: no 2v + 1
        Bytes({'{', 'm', 'i', 'c', 't', 'a', 'b', 51, '}'}), // 25 is beyond 24
        Bytes({'{', 'v', 'o', 'i', 'c', 0, '}'}),            // vocalCancel is never 0
        Bytes({'{', 'p', 'i', 't', 'c', 10, '}'}),
    };
    // A refused live frame gets "{err}", a meaning marked "(refused)", and leaves the block
    // untouched.
    for (const std::string& frame : frames) {
        DeviceModel device(Defaults());
        const DeviceAnswer answer = device.Apply(frame);
        EXPECT_EQ(answer.reply, "{err}");
        EXPECT_NE(answer.meaning.find("(refused)"), std::string::npos) << answer.meaning;
        EXPECT_EQ(device.Block(), Defaults());
    }
}

TEST(DeviceModel, SelectsTheActiveEffectProgram) {
    DeviceModel device(Defaults());
    EXPECT_EQ(device.ActiveEffectProgram(), 0);
    // The wire value is one-based: 3 selects program index 2. Below, 0, 4 and the '}' byte are all
    // refused and leave index 2 in place.
    const std::string third = Bytes({'{', 'e', 'f', 'f', 'i', 3, '}'});
    const DeviceAnswer answer = device.Apply(third);
    EXPECT_EQ(answer.reply, third);
    EXPECT_EQ(answer.meaning, "effect program = 3");
    EXPECT_EQ(device.ActiveEffectProgram(), 2);

    for (int bad : {0, 4, int{'}'}}) {
        EXPECT_EQ(device.Apply(Bytes({'{', 'e', 'f', 'f', 'i', bad, '}'})).reply, "{err}");
        EXPECT_EQ(device.ActiveEffectProgram(), 2);
    }
    EXPECT_EQ(device.Block(), Defaults()); // the selection is not part of the block
}

TEST(DeviceModel, AnswersReadWithTheRawBlock) {
    ParameterBlock block = Defaults();
    // Bytes are sent raw, whether zero or outside every field's range. The decoded reply must give
    // the block back exactly.
    block[0] = 0;    // a 0 byte goes out as it is
    block[96] = 255; // so does a value outside any range
    DeviceModel device(block);
    const DeviceAnswer answer = device.Apply("{read}");
    ASSERT_EQ(answer.reply.size(), kReadReplySize);
    EXPECT_EQ(answer.reply.substr(0, 5), "{read");
    EXPECT_EQ(answer.reply.back(), '}');
    EXPECT_EQ(answer.meaning, "read");
    ParameterBlock decoded;
    ASSERT_TRUE(DecodeReadReply(answer.reply, decoded));
    EXPECT_EQ(decoded, block);
}

// The default bulk body as the program sends it, written out byte by byte.
TEST(DeviceModel, BulkWriteOfTheDefaultsDecodesToTheDefaults) {
    // The layout is 9 single bytes, 3 programs of 9, 8 bytes, 8 channels of 5, 8 output volumes
    // and 5 last bytes: 9 + 27 + 8 = 44 where outputMix starts, 44 + 40 = 84 where outputVolume
    // starts, and 97 in all, ending at micMaxVolume (96).
    std::string body = Bytes({37, 37, 37, 37, 37, 37, 1, 1, 100});
    for (int p = 0; p < 3; ++p) {
        body += Bytes({80, 1, 1, 1, 1, 1, 49, 49, 49});
    }
    body += Bytes({1, 13, 1, 37, 37, 37, 81, 6});
    for (int c = 0; c < 8; ++c) {
        body += Bytes({100, 1, 1, 1, 1});
    }
    body += std::string(8, static_cast<char>(81));
    body += Bytes({1, 1, 1, 25, 25});
    ASSERT_EQ(body.size(), ParameterBlock::kSize);

    DeviceModel device(ParameterBlock{});
    // A bulk frame is "{writ", the 97-byte body and "}". It is answered with a bare "{writ}".
    const DeviceAnswer answer = device.Apply("{writ" + body + "}");
    EXPECT_EQ(answer.reply, "{writ}");
    EXPECT_EQ(answer.meaning, "bulk write (97 bytes)");
    EXPECT_EQ(device.Block(), Defaults());
}

TEST(DeviceModel, BulkWriteThenReadGivesBackAnyBlock) {
    ParameterBlock block;
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        // The product wraps modulo 256, e.g. i = 2 gives 274, stored as 18. Raw bytes outside any
        // range must survive the write and the read unchanged.
        block[i] = static_cast<std::uint8_t>(i * 37 + 200); // every offset wraps somewhere
    }
    DeviceModel device(Defaults());
    EXPECT_EQ(device.Apply(WriteCommand(block)).reply, "{writ}");
    EXPECT_EQ(device.Block(), block);
    ParameterBlock readBack;
    ASSERT_TRUE(DecodeReadReply(device.Apply("{read}").reply, readBack));
    EXPECT_EQ(readBack, block);
}

TEST(DeviceModel, AnswersWhatItDoesNotKnowWithErr) {
    // Matching is exact: wrong case, a stray space, "{writ}" without its body, or a partial key
    // like "{mict}" is an unknown frame.
    for (std::string frame : {"{READ}", "{read }", "{writ}", "{}", "{mict}", "{hello}"}) {
        DeviceModel device(Defaults());
        const DeviceAnswer answer = device.Apply(frame);
        EXPECT_EQ(answer.reply, "{err}") << frame;
        EXPECT_EQ(answer.meaning, "unknown frame");
        EXPECT_EQ(device.Block(), Defaults());
    }
}

TEST(DeviceModel, StoreAndClose) {
    DeviceModel device(Defaults());
    // With no store file set, a store is still answered "{save}".
    EXPECT_EQ(device.Apply("{save}").reply, "{save}");
    EXPECT_EQ(device.Apply("{save}").meaning, "store");
    EXPECT_EQ(device.Apply("{exit}").reply, "{exit}");
    EXPECT_EQ(device.Apply("{exit}").meaning, "exit");
}

class DeviceModelStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the process id, so concurrent runs of this test use
        // separate folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("melvaro-sim-store-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(DeviceModelStore, StoreWritesTheBlockToTheStoreFile) {
    DeviceModel device(Defaults());
    const std::string path = dir_ / "stored.vpz";
    device.SetStoreFile(path);
    // Wire byte 50 under the v + 1 rule stores 49 at offset 8, checked below in the saved file.
    device.Apply(Bytes({'{', 'm', 'i', 'c', 'v', 50, '}'}));
    const DeviceAnswer answer = device.Apply("{save}");
    EXPECT_EQ(answer.reply, "{save}");
    EXPECT_TRUE(answer.problem.empty());
    ParameterBlock stored;
    ASSERT_TRUE(LoadParameterFile(path, stored).ok());
    EXPECT_EQ(stored, device.Block());
    EXPECT_EQ(stored[8], 49);
}

TEST_F(DeviceModelStore, AFailedStoreIsNotReportedAsSuccess) {
    DeviceModel device(Defaults());
    // The parent folder does not exist, so saving fails. The reply turns to "{err}", and the
    // problem text names the path.
    device.SetStoreFile(dir_ / "no-such-folder" / "stored.vpz");
    const DeviceAnswer answer = device.Apply("{save}");
    EXPECT_EQ(answer.reply, "{err}");
    EXPECT_NE(answer.problem.find("no-such-folder"), std::string::npos) << answer.problem;
}

} // namespace
} // namespace melvaro::sim
