// What the device holds beside the program's block: each transition of a
// session as a row (what happens, what the link was asked, the two counts).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/field_table.h"
#include "device/parameter_block.h"
#include "device/protocol.h"
#include "session/device_session.h"
#include "session/manual_session_loop.h"

namespace melvaro {
namespace {

// Checks how a DeviceSession counts parameter bytes that are unconfirmed and unstored as it reads,
// changes live, stores, writes and disconnects. The fixture is its own observer and collects every
// Holdings it is told, so each step can compare the last one told with CurrentHoldings(). Its link
// opens at once and keeps only the first six characters of each text written. That gives heads
// such as "{micv3", the key plus one value character. Change puts the byte into the block, sends
// the live command and then moves the loop past the pacing pause.
class HoldingsTest : public ::testing::Test, public SessionObserver {
protected:
    // Every call succeeds and the open finishes at once, so the session never waits on the link.
    class Link final : public SessionLink {
    public:
        explicit Link(HoldingsTest& t) : t_(t) {}
        bool OpensSlowly(const std::string&) const override { return false; }
        LinkOpenError Open(const std::string&, LinkOwner&, LinkErrorSink&) override { return {}; }
        bool StartWorker() override { return true; }
        bool WriteText(std::string_view text) override {
            // A text shorter than six characters is kept whole, so "{read}" is recorded as it is.
            t_.writes.emplace_back(text.substr(0, 6));
            return true;
        }
        void Close() override {}
        bool IsOpen() const override { return true; }

    private:
        HoldingsTest& t_;
    };

    void OnHoldingsChanged(const Holdings& now) override { told.push_back(now); }

    // The session is declared last, so loop, writes and told already exist when it is built and
    // when the link starts recording into writes.
    HoldingsTest() : session(loop, *this, SessionPolicy::Window(), std::make_unique<Link>(*this)) {}

    // Builds a reply of 103 characters: "{read", the block's first 97 bytes, then "}".
    static std::string ReadReply(const ParameterBlock& block) {
        return "{read" + std::string(reinterpret_cast<const char*>(block.Bytes().data()), 97) + "}";
    }
    // A panel's live change: the byte into the block, then the command.
    void Change(std::uint8_t value) {
        session.Block()[kMic] = value;
        session.SendLive(Sender::MainPanel, LiveKey(Field::MicVolume),
                         LiveValue(Field::MicVolume, value));
        loop.Advance(20); // past the pacing pause
    }
    // Builds the device's echo of a microphone change: the key, the value byte, then "}".
    std::string Reply(std::uint8_t value) {
        return LiveKey(Field::MicVolume) + static_cast<char>(LiveValue(Field::MicVolume, value)) +
               "}";
    }

    static inline const std::size_t kMic = FieldOffset(Field::MicVolume);
    ManualSessionLoop loop;
    std::vector<std::string> writes;
    std::vector<Holdings> told;
    DeviceSession session;
};

TEST_F(HoldingsTest, EachTransitionMovesTheCounts) {
    ParameterBlock device;
    ResetParameters(device);
    ParameterBlock file;

    // Holds the step to run, the heads it should write and both counts expected afterwards.
    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> sent; // the heads written
        int unconfirmed, unstored;
    };
    // The rows share one session and run in order, so each row starts from the state the row
    // before left.
    const std::vector<Row> rows = {
        {"read at connect: live and stored",
         [&] {
             session.Open();
             session.Read();
             session.OnBytes(ReadReply(device));
         },
         {"{read}"},
         0,
         0},
        {"live sent, no reply yet", [&] { Change(50); }, {"{micv3"}, 1, 1},
        {"live good", [&] { session.OnBytes(Reply(50)); }, {}, 0, 1},
        {"live refused",
         [&] {
             // "{err}" answers nothing, so only firing the live timer ends this exchange as
             // failed, and the byte stays unconfirmed.
             Change(60);
             session.OnBytes("{err}");
             loop.Fire(kLiveTimer);
         },
         {"{micv="},
         1,
         1},
        {"a good reply to another command confirms nothing of it",
         [&] { session.OnBytes(Reply(60)); },
         {},
         1,
         1},
        {"resend: each unconfirmed parameter once",
         [&] {
             EXPECT_EQ(session.ResendUnconfirmed(), 1);
             loop.Advance(20);
         },
         {"{micv="},
         1,
         1},
        {"its good reply", [&] { session.OnBytes(Reply(60)); }, {}, 0, 1},
        {"store",
         [&] {
             session.Store();
             session.OnBytes("{save}");
         },
         {"{save}"},
         0,
         0},
        {"a file changes only the program's values",
         [&] {
             // Only music and phase differ from the block, so replacing the block gives 2
             // unconfirmed and leaves unstored at 0.
             file = session.Block();
             file[FieldOffset(Field::MusicVolume)] = 40;
             file[FieldOffset(Field::Phase)] = 1;
             session.ReplaceBlock(file);
         },
         {},
         2,
         0},
        {"write: the device holds them live, not stored",
         [&] {
             session.Write();
             session.OnBytes("{writ}");
         },
         {"{writ%"}, // the first tone byte, 12 + 25
         0,
         2},
        {"a read while connected replaces only the live values",
         [&] {
             session.Read();
             session.OnBytes(ReadReply(file));
         },
         {"{read}"},
         0,
         2},
        {"a live reply that never comes leaves the value unknown",
         [&] {
             Change(70);
             // Fires the live timer 11 times, enough for the silent live exchange to give up.
             for (int i = 0; i <= 10; ++i) {
                 loop.Fire(kLiveTimer);
             }
         },
         {"{micvG"},
         1,
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writes.clear();
        row.act();
        EXPECT_EQ(writes, row.sent);
        const Holdings now = session.CurrentHoldings();
        EXPECT_EQ(now.Unconfirmed(), row.unconfirmed);
        EXPECT_EQ(now.Unstored(), row.unstored);
        // told must hold an entry before back() is read.
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), now) << "the last event tells what holds now";
    }
    // Runs only when one byte is still unconfirmed, as the last row leaves it, and checks that
    // this byte is the microphone's.
    if (const Holdings now = session.CurrentHoldings(); now.Unconfirmed() == 1) {
        EXPECT_TRUE(now.unconfirmed[kMic]);
        EXPECT_TRUE(now.unstored[kMic]);
    }
}

TEST_F(HoldingsTest, ConnectingByWriteLeavesEverythingUnstoredAndADisconnectForgets) {
    session.Open();
    session.Write();
    session.OnBytes("{writ}");
    EXPECT_EQ(session.CurrentHoldings().Unconfirmed(), 0);
    EXPECT_EQ(session.CurrentHoldings().Unstored(), 97) << "what it powers up from is unknown";
    session.Store();
    session.OnBytes("{save}");
    EXPECT_EQ(session.CurrentHoldings().Unstored(), 0);

    session.Disconnect();
    session.OnBytes("{exit}");
    loop.Fire(kCloseTimer);
    ASSERT_FALSE(session.Connected());
    // Once disconnected, nothing the device holds is known, so all 97 bytes count as unconfirmed
    // again.
    EXPECT_EQ(session.CurrentHoldings().Unconfirmed(), 97);
    EXPECT_EQ(session.ResendUnconfirmed(), 0) << "nothing goes to a device not connected";
}

// A drag sends faster than the link takes texts: a newer command may replace
// one that was never sent, so its reply never comes; the replies that come
// still confirm their own commands.
TEST_F(HoldingsTest, RepliesMatchTheirCommandsInOrder) {
    ParameterBlock device;
    ResetParameters(device);
    session.Open();
    session.Read();
    session.OnBytes(ReadReply(device));
    const std::size_t music = FieldOffset(Field::MusicVolume);
    Change(10);
    session.Block()[music] = 30;
    session.SendLive(Sender::MainPanel, LiveKey(Field::MusicVolume),
                     LiveValue(Field::MusicVolume, 30));
    loop.Advance(20);
    // Both live changes are still unanswered, so each counts once.
    EXPECT_EQ(session.CurrentHoldings().Unconfirmed(), 2);
    // The microphone's reply was lost; the music's comes.
    session.OnBytes(LiveKey(Field::MusicVolume) + "\x1f}");
    EXPECT_FALSE(session.CurrentHoldings().unconfirmed[music]);
    EXPECT_TRUE(session.CurrentHoldings().unconfirmed[kMic]);
    // A late microphone reply now answers nothing that waits.
    session.OnBytes(Reply(10));
    EXPECT_TRUE(session.CurrentHoldings().unconfirmed[kMic]);
}

} // namespace
} // namespace melvaro
