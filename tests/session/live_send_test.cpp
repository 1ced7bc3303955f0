// The session's one road of live commands: the key is always recorded, the
// command goes out only while the device is connected, paced per sender,
// and the reply timer starts with the sender's period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/device_session.h"
#include "session/manual_session_loop.h"

namespace melvaro {
namespace {

using Calls = std::vector<std::string>;

class SendFixture : public ::testing::Test {
protected:
    // Writes with the loop's time, reply timers with their length.
    class Link final : public SessionLink {
    public:
        explicit Link(SendFixture& f) : f_(f) {}
        bool OpensSlowly(const std::string&) const override { return false; }
        LinkOpenError Open(const std::string&, LinkOwner&, LinkErrorSink&) override { return {}; }
        bool StartWorker() override { return true; }
        bool WriteText(std::string_view text) override {
            f_.calls.push_back("write " + std::string(text) + " @" +
                               std::to_string(f_.loop.NowMs()));
            return true;
        }
        void Close() override {}
        bool IsOpen() const override { return true; }

    private:
        SendFixture& f_;
    };

    SendFixture()
        : session(loop, observer, SessionPolicy::Window(), std::make_unique<Link>(*this)) {}

    void Connect() {
        session.Open();
        session.Read();
        std::string reply = "{read" + std::string(97, '\x05') + "}";
        session.OnBytes(reply);
        calls.clear();
    }
    // The live reply timer as it was last started.
    std::string Timer() const { return "timer 3 " + std::to_string(loop.Period(kLiveTimer)); }

    Calls calls;
    ManualSessionLoop loop;
    SessionObserver observer;
    DeviceSession session;
};

TEST_F(SendFixture, RecordsTheKeyAlwaysAndSendsOnlyWhileConnected) {
    session.SendLive(Sender::MainPanel, "{micv", 50);
    EXPECT_EQ(session.Protocol().lastCommand, "{micv");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(session.QueuedLive(), 0u);

    Connect();
    session.OnBytes("{kept");
    struct Case {
        Sender sender;
        std::string write;
        int period;
    } cases[] = {
        {Sender::MainPanel, "write {micv\x32} @1000", 500},
        {Sender::EffectPanel, "write {micv\x32} @2000", 800},
        {Sender::PitchPanel, "write {micv\x32} @3000", 300},
        {Sender::VoicePanel, "write {micv\x32} @4000", 300},
    };
    for (const Case& c : cases) {
        calls.clear();
        loop.StopTimer(kLiveTimer); // the reply is not the subject here
        loop.Advance(1000);
        session.SendLive(c.sender, "{micv", 50);
        EXPECT_EQ(calls, Calls{c.write});
        EXPECT_EQ(loop.Period(kLiveTimer), c.period);
    }
    EXPECT_EQ(session.Protocol().replyText, "{kept"); // a live command never touches the reply
}

// A drag gives a burst of changes: each one goes out, in order, at least the
// main panel's 10 ms after the one before, and the caller never waits.
TEST_F(SendFixture, PacesABurstInOrderWithoutWaiting) {
    Connect();
    session.SendLive(Sender::MainPanel, "{micv", 1);
    session.SendLive(Sender::MainPanel, "{micv", 2);
    loop.Advance(3);
    session.SendLive(Sender::MainPanel, "{musv", 3);
    EXPECT_EQ(session.Protocol().lastCommand, "{musv");
    EXPECT_EQ(session.QueuedLive(), 2u);
    loop.StopTimer(kLiveTimer);
    // Only the pacing wakes the path: the reply timer is kept out of the way.
    for (int i = 0; i < 10; ++i) {
        loop.Advance(10);
        loop.StopTimer(kLiveTimer);
    }
    EXPECT_EQ(calls,
              (Calls{"write {micv\x01} @0", "write {micv\x02} @10", "write {musv\x03} @20"}));
    EXPECT_EQ(session.QueuedLive(), 0u);
    EXPECT_FALSE(loop.IsTimerRunning(kPacingTimer));

    // An effect-panel command has no pause of its own but keeps its place.
    calls.clear();
    session.SendLive(Sender::MainPanel, "{micv", 4);
    session.SendLive(Sender::MainPanel, "{micv", 5);
    session.SendLive(Sender::EffectPanel, "{evola", 6);
    for (int i = 0; i < 10; ++i) {
        loop.Advance(10);
    }
    EXPECT_EQ(calls,
              (Calls{"write {micv\x04} @103", "write {micv\x05} @113", "write {evola\x06} @113"}));
    EXPECT_EQ(loop.Period(kLiveTimer), 800);
}

TEST_F(SendFixture, QueuedCommandsAreDroppedWhenTheDeviceGoesAway) {
    Connect();
    session.SendLive(Sender::MainPanel, "{micv", 1);
    session.SendLive(Sender::MainPanel, "{micv", 2);
    session.OnPortLost();
    loop.Advance(50);
    EXPECT_EQ(calls, Calls{"write {micv\x01} @0"});
    EXPECT_EQ(session.QueuedLive(), 0u);
}

// A disconnect does not drop a change still waiting out its pause: it goes
// before the "{exit}".
TEST_F(SendFixture, ADisconnectSendsTheWaitingChangeFirst) {
    Connect();
    session.SendLive(Sender::MainPanel, "{micv", 1);
    session.SendLive(Sender::MainPanel, "{micv", 2);
    session.Disconnect();
    EXPECT_EQ(calls, (Calls{"write {micv\x01} @0", "write {micv\x02} @0", "write {exit} @0"}));
    EXPECT_EQ(session.QueuedLive(), 0u);
}

// The program ends: a change still waiting out its pause goes at once, and a
// connected device is told goodbye once, without a reply being awaited.
TEST_F(SendFixture, FarewellToAConnectedDeviceOnly) {
    session.Farewell();
    EXPECT_TRUE(calls.empty());
    Connect();
    session.SendLive(Sender::MainPanel, "{micv", 1);
    session.SendLive(Sender::MainPanel, "{micv", 2);
    session.Farewell();
    EXPECT_EQ(calls, (Calls{"write {micv\x01} @0", "write {micv\x02} @0", "write {exit} @0"}));
    EXPECT_EQ(session.QueuedLive(), 0u);
    EXPECT_EQ(session.Protocol().lastCommand, "{exit}");
    EXPECT_FALSE(loop.IsTimerRunning(kCloseTimer));
}

} // namespace
} // namespace melvaro
