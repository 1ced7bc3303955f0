/*
 * Tests the serial protocol helpers: replies assembled byte by byte through OnReplyChar into a
 * ProtocolState, how read, write, live and close replies are judged by their heads, and how a
 * block travels in read replies and write commands. Feed pushes bytes one at a time as they would
 * arrive from the port, and returns the reply text gathered so far.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/field_table.h"
#include "device/live_sender.h"
#include "device/protocol.h"

namespace melvaro {
namespace {

using namespace std::string_literals;

std::string Feed(ProtocolState& state, std::string_view bytes) {
    for (char c : bytes) {
        OnReplyChar(static_cast<std::uint8_t>(c), state);
    }
    return state.replyText;
}

// The body bytes are i % 7, so 0 bytes appear at offsets 0, 7, 14 and on, and must neither end nor
// cut the reply.
std::string ReadReply(std::size_t bodySize, std::string_view head = "{read") {
    std::string reply(head);
    for (std::size_t i = 0; i < bodySize; ++i) {
        reply += static_cast<char>(i % 7); // 0 bytes included
    }
    return reply + "}";
}

TEST(Protocol, HeadIsFirstFiveOrWhole) {
    // A head is the first five characters; shorter text is returned whole.
    EXPECT_EQ(Head("{chaoad\x05}"), "{chao");
    EXPECT_EQ(Head("{ab"), "{ab");
    EXPECT_EQ(Head(""), "");
}

TEST(Protocol, ReadReplyJudging) {
    struct Case {
        std::string reply;
        bool good;
    } cases[] = {
        {ReadReply(97), true},           // 103 characters
        {ReadReply(96), false},          // 102 characters, head right
        {ReadReply(97) + "extra", true}, // longer replies pass
        {ReadReply(97, "{READ"), false}, // case matters
        {ReadReply(97, "{rea!"), false},
        {"{read" + std::string(97, 'x') + "x", true}, // the sixth character is not looked at
        {"{rea", false},
        {"", false},
    };
    // A good read reply needs the exact {read head and at least 103 characters (5 + 97 + 1); the
    // last character is not checked, so longer replies also pass.
    for (const Case& c : cases) {
        EXPECT_EQ(IsGoodReadReply(c.reply), c.good) << c.reply.size() << " " << Head(c.reply);
    }
}

TEST(Protocol, ReplyAssembly) {
    ProtocolState state;
    // Noise before "{" is dropped by it; a 0 byte is data.
    Feed(state, "\xff\x13noise{read"s);
    EXPECT_EQ(state.replyText, "{read");
    EXPECT_FALSE(state.replyComplete);
    Feed(state, "\0\x01}"s);
    EXPECT_EQ(state.replyText, "{read\0\x01}"s);
    EXPECT_TRUE(state.replyComplete);

    // Bytes before any "{" are appended to whatever is there.
    ProtocolState fresh;
    // Without any "{" the bytes are appended as they come, and "}" still completes the reply.
    Feed(fresh, "ab}");
    EXPECT_EQ(fresh.replyText, "ab}");
    EXPECT_TRUE(fresh.replyComplete);
}

TEST(Protocol, ReplyTextIsBoundedButStillCompletes) {
    ProtocolState state;
    // Text stops growing at kReplyTextLimit, yet the closing brace still completes the reply and
    // the next "{" starts afresh.
    Feed(state, "{" + std::string(3 * kReplyTextLimit, 'x'));
    EXPECT_EQ(state.replyText.size(), kReplyTextLimit);
    Feed(state, "}");
    EXPECT_TRUE(state.replyComplete);
    Feed(state, "{read}");
    EXPECT_EQ(state.replyText, "{read}");
}

TEST(Protocol, ReadReplyDecodesEveryByteIncludingZeros) {
    ProtocolState state;
    std::string reply = "{read";
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        // Offset 10 is zero and the others run from 200 to 249, far outside every range, and are
        // decoded as they are.
        reply += static_cast<char>(i == 10 ? 0 : 200 + i % 50);
    }
    reply += "}";
    Feed(state, reply);
    ASSERT_TRUE(IsGoodReadReply(state.replyText));
    ParameterBlock block;
    ASSERT_TRUE(DecodeReadReply(state.replyText, block));
    EXPECT_EQ(block[10], 0);
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        if (i != 10) {
            EXPECT_EQ(block[i], 200 + i % 50) << i; // out-of-range values are kept as they are
        }
    }
    ParameterBlock untouched;
    ResetParameters(untouched);
    const ParameterBlock before = untouched;
    // A reply too short to hold a block is refused and leaves the block exactly as it was.
    EXPECT_FALSE(DecodeReadReply("{read}", untouched));
    EXPECT_EQ(untouched, before);
}

TEST(Protocol, WriteCommandCarriesZeroBytesWhole) {
    ParameterBlock block;
    ResetParameters(block);
    // vocalCancel has a bulk offset of 0, so stored 0 goes out as a 0 byte; micVolume 255 + 1 =
    // 256 wraps to 0.
    block[FieldOffset(Field::VocalCancel)] = 0; // from a file: encodes to a 0 byte
    block[FieldOffset(Field::MicVolume)] = 255; // wraps modulo 256
    const std::string text = WriteCommand(block);
    ASSERT_EQ(text.size(), kWriteCommandSize);
    EXPECT_EQ(text.substr(0, 5), "{writ");
    EXPECT_EQ(text.back(), '}');
    // The body starts after the five-character {writ, so block offset 38 sits at text index 43.
    EXPECT_EQ(text[5 + 38], '\0');
    EXPECT_EQ(static_cast<std::uint8_t>(text[5 + 8]), 0);
}

TEST(Protocol, ReplyHeadsForBulkLiveAndClose) {
    struct Case {
        std::string sent, reply;
        bool match;
    } heads[] = {
        {WriteCommand(ParameterBlock{}), "{writ}", true},
        {"{save}", "{save}", true},
        {"{save}", "{Save}", false},
        {"{chaoad", "{chaoxx whatever}", true}, // any text that begins with the key's head
        {"{mictab", "{mict}", true},
        {"{micv", "{mic}", false}, // shorter than five: compared whole
        {"{micv", "", false},
    };
    // HeadsMatch compares heads: the first five characters, or the whole text when shorter.
    for (const Case& c : heads) {
        EXPECT_EQ(HeadsMatch(c.sent, c.reply), c.match) << c.sent << " / " << c.reply;
    }
    // A close reply is good when it begins with {exit, in that exact case; what follows is not
    // checked.
    EXPECT_TRUE(IsGoodCloseReply("{exit}"));
    EXPECT_TRUE(IsGoodCloseReply("{exitanything}"));
    EXPECT_FALSE(IsGoodCloseReply("{exi}"));
    EXPECT_FALSE(IsGoodCloseReply("{EXIT}"));
    EXPECT_FALSE(IsGoodCloseReply(""));
}

} // namespace
} // namespace melvaro
