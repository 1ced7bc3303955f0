/*
 * Tests drive a simulated device session through a fixture that builds it from a default parameter
 * block, optional reply faults, an optional frame logger, a callback that reports the line
 * settings the test controls, and a sink that collects warnings. Bytes go in through Receive at a
 * time the test chooses. Replies come out through TakeDue up to a given time, and NextDeadline and
 * Expire handle frames left incomplete. The tests check the order of replies, how broken and
 * abandoned frames are handled, delayed and split replies, warnings about the line, logging,
 * refused commands, and random input.
 */
#include "sim/sim_session.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"

namespace melvaro::sim {
namespace {

using std::chrono::milliseconds;

// A block reset by ResetParameters; it is both the device's starting state and what a fresh read
// must decode to.
ParameterBlock Defaults() {
    ParameterBlock block;
    ResetParameters(block);
    return block;
}

// The span borrows the storage of `text` without copying it, so it must be used while that storage
// still lives.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A session with a line the test sets and warnings the test reads.
class SessionTest : public ::testing::Test {
protected:
    // emplace replaces any earlier session, so a test may call Start again. The callbacks capture
    // `this` and read line_ each time they are called, so a change to line_ after Start is seen on
    // the next exchange.
    void Start(FaultOptions faults = {}, FrameLogger* logger = nullptr) {
        session_.emplace(
            DeviceModel(Defaults()), ReplyFaults(std::move(faults)), logger,
            [this] { return line_; },
            [this](const std::string& text) { warnings_.push_back(text); });
    }
    // Taking replies an hour ahead makes every delayed or split piece due at once. now_ itself is
    // not moved, so no frame deadline is expired here.
    std::string Exchange(std::string_view sent) {
        session_->Receive(AsBytes(sent), now_);
        return session_->TakeDue(now_ + std::chrono::hours(1));
    }

    Clock::time_point now_{};
    // Starts as the device's own settings, which is why AConversation expects no warnings.
    std::optional<ObservedLineSettings> line_ = ObservedLineSettings::Device();
    std::vector<std::string> warnings_;
    std::optional<SimSession> session_;
};

TEST_F(SessionTest, AConversation) {
    Start();
    const std::string read = Exchange("{read}");
    ASSERT_EQ(read.size(), kReadReplySize);
    ParameterBlock block;
    ASSERT_TRUE(DecodeReadReply(read, block));
    EXPECT_EQ(block, Defaults());

    // Commands that arrive together are answered in order.
    EXPECT_EQ(Exchange(LiveCommand("{micv", 50) + "{effi\x02}" + "{nonsense}"),
              LiveCommand("{micv", 50) + "{effi\x02}" + "{err}");
    ParameterBlock changed = Defaults();
    // One changed byte makes the block differ from the defaults, so the write shows up in
    // Device().Block().
    changed[FieldOffset(Field::FeedbackSuppression)] = 3;
    EXPECT_EQ(Exchange(WriteCommand(changed)), "{writ}");
    EXPECT_EQ(session_->Device().Block(), changed);
    EXPECT_EQ(Exchange("{save}{exit}"), "{save}{exit}");
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(SessionTest, BrokenFramesGetErrAbandonedOnesNothing) {
    Start();
    // A new "{" cuts off "{rea", which gets {err}, and the read after it is still parsed. Only 10
    // characters are compared ("{err}" plus "{read"), because the read reply goes on with the
    // block.
    EXPECT_EQ(Exchange("{rea{read}").substr(0, 10), "{err}{read");

    // A bulk write cut off by a client that went away...
    session_->Receive(AsBytes("{writ\x01\x01\x01"), now_);
    // An incomplete frame leaves a deadline one byte-gap limit after its last byte.
    ASSERT_TRUE(session_->NextDeadline());
    EXPECT_EQ(*session_->NextDeadline(), now_ + FrameParser::kByteGapLimit);
    now_ += FrameParser::kByteGapLimit;
    // Expiring exactly at that deadline drops the partial write without a reply and clears the
    // deadline. The full read reply afterwards shows that the three bytes were not kept as the
    // start of a write.
    session_->Expire(now_);
    EXPECT_EQ(session_->TakeDue(now_ + std::chrono::hours(1)), "");
    EXPECT_FALSE(session_->NextDeadline());
    // ...does not swallow the next client's read.
    EXPECT_EQ(Exchange("{read}").size(), kReadReplySize);
}

TEST_F(SessionTest, DelayedAndSplitRepliesComeOutOnTimeAndInOrder) {
    FaultOptions faults;
    faults.delay = milliseconds(100);
    faults.split = true;
    Start(faults);
    session_->Receive(AsBytes("{save}"), now_);
    session_->Receive(AsBytes("{exit}"), now_ + milliseconds(1));
    // Nothing is due 1 ms before the 100 ms delay ends, and NextDeadline names the moment the
    // first piece is due.
    EXPECT_EQ(session_->TakeDue(now_ + milliseconds(99)), "");
    EXPECT_EQ(*session_->NextDeadline(), now_ + milliseconds(100));
    EXPECT_EQ(session_->TakeDue(now_ + milliseconds(100)), "{");
    EXPECT_EQ(session_->TakeDue(now_ + milliseconds(110)), "sa"
                                                           "ve"); // two gaps later
    // By 200 ms the rest of {save} and all of {exit} are out, with {exit} after the last piece of
    // {save} even though it was due earlier, and no deadline is left.
    EXPECT_EQ(session_->TakeDue(now_ + milliseconds(200)), "}{exit}");
    EXPECT_FALSE(session_->NextDeadline());
}

TEST_F(SessionTest, WarnsAboutTheLineOncePerChange) {
    Start();
    termios tio{};
    cfmakeraw(&tio);
    // cfmakeraw sets 8 data bits and no parity, and the warning must name the single stop bit.
    cfsetspeed(&tio, B9600); // 8N1: what a program gets when it forgets the stop bits
    line_ = ObservedLineSettings::FromTermios(tio);
    Exchange("{read}");
    Exchange("{read}");
    // Two reads on the same wrong settings give only one warning. Going back to the device's
    // settings adds none.
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("1 stop bit"), std::string::npos) << warnings_[0];
    line_ = ObservedLineSettings::Device();
    Exchange("{read}");
    EXPECT_EQ(warnings_.size(), 1u);
}

// An echoing line would hand every reply straight back as a new frame.
TEST_F(SessionTest, HoldsRepliesBackWhileTheLineEchoes) {
    Start();
    ObservedLineSettings echoing = ObservedLineSettings::Device();
    echoing.echo = true;
    line_ = echoing;
    // While the line echoes, the reply is withheld and one warning is given. The second exchange
    // returns a single {save}, so the withheld reply is never sent later.
    EXPECT_EQ(Exchange("{save}"), "");
    EXPECT_EQ(warnings_.size(), 1u);
    line_ = ObservedLineSettings::Device();
    EXPECT_EQ(Exchange("{save}"), "{save}");
}

TEST_F(SessionTest, LogsEachFrameWithItsFate) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameLogger logger(out);
    FaultOptions faults;
    // {exit} is received but left unanswered, which the log must show as its fate.
    faults.silentFor = {"{exit"};
    Start(faults, &logger);
    Exchange(LiveCommand("{chaoad", 13) + "{exit}xx{abcdefghijklmnopqrst" + "{writ" +
             EncodeWriteFrame(Defaults()) + "}");
    std::rewind(out);
    // At most 4096 bytes of the log are read, then the string is cut to what fread returned.
    std::string log(4096, '\0');
    log.resize(std::fread(log.data(), 1, log.size(), out));
    std::fclose(out);
    // Each frame gets its own log line: a live value, an exit with no answer, a run of letters
    // with no closing brace that is dropped without hiding the bulk write after it, and the bulk
    // write with its length.
    for (const char* meaning :
         {"  outputMix[3].micShare = 12\n", "  exit (not answered)\n",
          "  over-long frame without \"}\" (dropped)\n", "  bulk write (97 bytes)\n"}) {
        EXPECT_NE(log.find(meaning), std::string::npos) << meaning << " in\n" << log;
    }
}

// --refuse-once: the first command of a head is refused and not applied, the
// same command again is taken.
TEST_F(SessionTest, RefusesTheFirstCommandOfAHeadOnce) {
    FaultOptions faults;
    faults.refuseOnce = {"{micv"};
    Start(faults);
    const std::size_t mic = FieldOffset(Field::MicVolume);
    // The refused command leaves the block unchanged. A command with another head in between is
    // answered normally, and the second micv is taken and stored as 49 for the 50 sent.
    EXPECT_EQ(Exchange(LiveCommand("{micv", 50)), "{err}");
    EXPECT_EQ(session_->Device().Block()[mic], Defaults()[mic]);
    EXPECT_EQ(Exchange(LiveCommand("{musv", 20)), LiveCommand("{musv", 20));
    EXPECT_EQ(Exchange(LiveCommand("{micv", 50)), LiveCommand("{micv", 50));
    EXPECT_EQ(session_->Device().Block()[mic], 49);
}

// Any byte sequence, in any pieces, at any pace: no crash, and afterwards the
// device still answers a read with the block it holds.
TEST_F(SessionTest, SurvivesRandomBytes) {
    // Protocol fragments plus each field's live key at its last repeat index (RepeatCount minus
    // one), so random chunks often form real frames.
    std::vector<std::string> words = {"{",      "}",     "{read}", "{writ", "{save}",
                                      "{exit}", "{effi", "{err}",  "{chao", "{mict"};
    for (const FieldFacts& facts : FieldTable()) {
        words.push_back(LiveKey(facts.field, RepeatCount(facts.repeat) - 1));
    }
    // Round 0 has no faults, round 1 splits, round 2 adds noise and round 3 a wrong head. The
    // delays are 0, 7, 14 and 21 ms, and a fixed seed per round makes any failure repeatable.
    for (int round = 0; round < 4; ++round) {
        FaultOptions faults;
        faults.split = round % 2 == 1;
        faults.noise = round >= 2;
        faults.wrongHead = round == 3;
        faults.delay = milliseconds(round * 7);
        Start(faults);
        std::mt19937 random(1234 + round);
        std::size_t sent = 0;
        while (sent < 200'000) {
            std::string chunk;
            const int pieces = std::uniform_int_distribution<int>(1, 20)(random);
            for (int i = 0; i < pieces; ++i) {
                // About one piece in three is a random byte and the rest are words.
                if (random() % 3 == 0) {
                    chunk += static_cast<char>(random() & 0xff);
                } else {
                    chunk += words[random() % words.size()];
                }
            }
            session_->Receive(AsBytes(chunk), now_);
            sent += chunk.size();
            // One step in three jumps up to 1499 ms, past byte-gap and reply deadlines. The others
            // move under 5 ms, which keeps frames together.
            now_ += milliseconds(random() % 3 == 0 ? random() % 1500 : random() % 5);
            session_->Expire(now_);
            const std::string out = session_->TakeDue(now_);
            ASSERT_LT(out.size(), 200'000u);
        }
        // An hour later everything pending has expired and drained, so the final read starts on a
        // quiet session.
        now_ += std::chrono::hours(1);
        session_->Expire(now_);
        session_->TakeDue(now_);

        const std::string read = Exchange("{read}");
        // Leftover bytes may come before the reply, so only the last kReadReplySize bytes are
        // taken as the read reply. With wrongHead that reply starts "{Read".
        ASSERT_GE(read.size(), kReadReplySize);
        const std::string_view reply = std::string_view(read).substr(read.size() - kReadReplySize);
        EXPECT_EQ(reply.substr(0, 5), faults.wrongHead ? "{Read" : "{read") << "round " << round;
        ParameterBlock block;
        ASSERT_TRUE(DecodeReadReply(reply, block));
        // Whatever the random writes left in the device, a read must report exactly that block.
        EXPECT_EQ(block, session_->Device().Block()) << "round " << round;
    }
}

} // namespace
} // namespace melvaro::sim
