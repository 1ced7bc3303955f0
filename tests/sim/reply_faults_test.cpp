/*
 * Checks how ReplyFaults turns one reply into timed pieces. With no fault it sends one piece at 0
 * ms. Silence, for every head or for chosen ones, leaves no pieces, and wrong-head upper-cases the
 * letter after {. Short-read drops one block byte of a read reply only, noise comes before the
 * reply, and delay and split set when the pieces go out. Faults also work together.
 */
#include "sim/reply_faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace melvaro::sim {
namespace {

using std::chrono::milliseconds;

// A read reply in the 103-byte form: {read, then 97 block bytes holding 0 to 96, then }.
std::string ReadReply() {
    std::string reply = "{read";
    for (int i = 0; i < 97; ++i) {
        reply += static_cast<char>(i);
    }
    return reply + "}";
}

// Joins the pieces' bytes and drops their timing, for tests that look at content only.
std::string Joined(const std::vector<ReplyPiece>& pieces) {
    std::string text;
    for (const ReplyPiece& piece : pieces) {
        text += piece.bytes;
    }
    return text;
}

TEST(ReplyFaults, WithoutFaultsTheReplyGoesOutWholeAndAtOnce) {
    const ReplyFaults faults;
    EXPECT_EQ(faults.Shape("{micv2}", "{micv2}"),
              (std::vector<ReplyPiece>{{milliseconds(0), "{micv2}"}}));
}

TEST(ReplyFaults, SilenceHoldsBackAllOrTheChosenHeads) {
    FaultOptions all;
    all.silent = true;
    EXPECT_TRUE(ReplyFaults(all).Shape("{read}", ReadReply()).empty());
    EXPECT_TRUE(ReplyFaults(all).Shape("{hello}", "{err}").empty());

    FaultOptions some;
    // Heads match as prefixes of the incoming frame: {chao silences both {chaoad and {chaobh, but
    // not {chavd.
    some.silentFor = {"{read", "{chao"};
    const ReplyFaults faults(some);
    EXPECT_TRUE(faults.Shape("{read}", ReadReply()).empty());
    EXPECT_TRUE(faults.Shape("{chaoad\x0d}", "{chaoad\x0d}").empty());
    EXPECT_TRUE(faults.Shape("{chaobh\x0d}", "{chaobh\x0d}").empty());
    EXPECT_EQ(Joined(faults.Shape("{chavd\x0d}", "{chavd\x0d}")), "{chavd\x0d}");
    EXPECT_EQ(Joined(faults.Shape("{save}", "{save}")), "{save}");
}

TEST(ReplyFaults, WrongHeadTurnsTheFirstLetterOver) {
    FaultOptions options;
    options.wrongHead = true;
    const ReplyFaults faults(options);
    EXPECT_EQ(Joined(faults.Shape("{save}", "{save}")), "{Save}");
    EXPECT_EQ(Joined(faults.Shape("{exit}", "{exit}")), "{Exit}");
    // The reply's head is changed, not the request's: an unknown {x answered with {err comes back
    // as {Err.
    EXPECT_EQ(Joined(faults.Shape("{x}", "{err}")), "{Err}");
    const std::string read = Joined(faults.Shape("{read}", ReadReply()));
    EXPECT_EQ(read.substr(0, 5), "{Read");
    EXPECT_EQ(read.substr(5), ReadReply().substr(5)); // the block itself is untouched
}

TEST(ReplyFaults, ShortReadDropsOneBlockByteOfTheReadReplyOnly) {
    FaultOptions options;
    options.shortRead = true;
    const ReplyFaults faults(options);
    const std::string read = Joined(faults.Shape("{read}", ReadReply()));
    // 102 bytes, one fewer than ReadReply; bytes 0 to 100 match and the next byte is }, so the
    // dropped byte is the last block byte.
    ASSERT_EQ(read.size(), 102u);
    EXPECT_EQ(read.substr(0, 101), ReadReply().substr(0, 101));
    EXPECT_EQ(read.back(), '}');
    EXPECT_EQ(Joined(faults.Shape("{save}", "{save}")), "{save}");
}

TEST(ReplyFaults, NoiseComesBeforeTheReplyAndHoldsNoBrace) {
    FaultOptions options;
    options.noise = true;
    const std::string sent = Joined(ReplyFaults(options).Shape("{save}", "{save}"));
    EXPECT_EQ(sent, std::string(ReplyFaults::kNoise) + "{save}");
    EXPECT_EQ(ReplyFaults::kNoise.find_first_of("{}"), std::string_view::npos);
}

TEST(ReplyFaults, DelayAndSplitTimeThePieces) {
    FaultOptions options;
    options.delay = milliseconds(250);
    options.split = true;
    const auto pieces = ReplyFaults(options).Shape("{read}", ReadReply());
    // Split gives four pieces: the opening {, two middle parts and the closing }.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].bytes, "{");
    EXPECT_EQ(pieces[3].bytes, "}");
    EXPECT_EQ(Joined(pieces), ReadReply());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Piece i leaves after the delay plus i split gaps: 250 ms, then 250 ms plus kSplitGap,
        // and so on.
        EXPECT_EQ(pieces[i].after, milliseconds(250) + i * ReplyFaults::kSplitGap);
    }
    // A reply too short to cut three times still arrives whole, in order.
    EXPECT_EQ(Joined(ReplyFaults(options).Shape("{x}", "{}")), "{}");
}

TEST(ReplyFaults, FaultsCombine) {
    FaultOptions options;
    options.wrongHead = true;
    options.noise = true;
    options.shortRead = true;
    const std::string read = Joined(ReplyFaults(options).Shape("{read}", ReadReply()));
    // Noise adds its own length, short-read leaves 102 bytes, and the wrong head comes right after
    // the noise.
    EXPECT_EQ(read.size(), ReplyFaults::kNoise.size() + 102);
    EXPECT_EQ(read.substr(ReplyFaults::kNoise.size(), 5), "{Read");
}

} // namespace
} // namespace melvaro::sim
