#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/protocol.h"
#include "session/device_session.h"
#include "session/manual_session_loop.h"
#include "tests/session/recording_link.h"

namespace melvaro {
namespace {

using Calls = std::vector<std::string>;

// Writes every event as a line, in order.
class EventLog : public SessionObserver {
public:
    explicit EventLog(Calls& out) : lines(out) {}
    Calls& lines;
    void OnExchangeDone(const ExchangeDone& e) override {
        lines.push_back(std::string("done ") + ExchangeName(e.which));
    }
    void OnExchangeFailed(const ExchangeFailed& e) override {
        static const char* const kRows[] = {"bad reply",   "no reply",     "forced",
                                            "open failed", "write failed", "worker failed"};
        lines.push_back(std::string("failed ") + ExchangeName(e.which) + ": " +
                        kRows[static_cast<int>(e.row)]);
    }
    void OnLiveReply(const LiveReply& r) override {
        lines.push_back(std::string("live ") + (r.good ? "good " : "bad ") + r.key);
    }
    void OnBlockReplaced(BlockSource s) override {
        lines.push_back(s == BlockSource::Read ? "block read" : "block file");
    }
    void OnLinkLost() override { lines.push_back("lost"); }
    void OnLinkProblem(const LinkProblem& p) override { lines.push_back("problem " + p.text); }
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
        : session(loop, log, SessionPolicy::Window(), std::make_unique<test::RecordingLink>(link)) {
    }

    // What the link was asked and what the session told, in order since the last look.
    Calls Take() { return std::exchange(link.calls, {}); }
    static std::string GoodRead() { return "{read" + std::string(97, '\x07') + "}"; }

    ManualSessionLoop loop;
    test::RecordingLink::Script link;
    EventLog log{link.calls};
    DeviceSession session;
};

TEST_F(SessionTest, ConnectReadsTheBlock) {
    ASSERT_TRUE(session.Open());
    EXPECT_EQ(Take(), (Calls{"open COM1", "done open"}));
    ASSERT_TRUE(session.Read());
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}"}));
    EXPECT_EQ(loop.Period(kReadTimer), 1000);
    EXPECT_TRUE(session.State().Busy());
    session.OnBytes("junk" + GoodRead());
    EXPECT_EQ(Take(), (Calls{"done read", "block read"}));
    EXPECT_TRUE(session.Connected());
    EXPECT_FALSE(loop.IsTimerRunning(kReadTimer));
    EXPECT_EQ(session.Block()[96], 7);
}

TEST_F(SessionTest, ConnectWritesTheBlock) {
    session.SetPort("COM4");
    session.Block()[0] = 9;
    session.Open();
    session.Write();
    EXPECT_EQ(Take(), (Calls{"open COM4", "done open", "worker", "write {writ…"}));
    EXPECT_EQ(session.Protocol().lastCommand, WriteCommand(session.Block()));
    EXPECT_EQ(loop.Period(kBulkTimer), 1000);
    session.OnBytes("{writ}");
    EXPECT_EQ(Take(), (Calls{"done write"}));
    EXPECT_TRUE(session.Connected());
}

TEST_F(SessionTest, FailuresOnTheWayInAreTold) {
    link.opens = false;
    session.Open();
    EXPECT_EQ(Take(), (Calls{"open COM1", "failed open: open failed"}));
    EXPECT_FALSE(session.State().portOpen);

    link.opens = true;
    link.workerStarts = false;
    session.Open();
    session.Read();
    EXPECT_EQ(Take(), (Calls{"open COM1", "done open", "worker", "failed read: worker failed"}));
    EXPECT_FALSE(session.State().Busy()) << "nothing was sent, nothing is awaited";

    link.workerStarts = true;
    link.writes = false;
    session.Read();
    EXPECT_EQ(Take(), (Calls{"worker", "write {read}", "failed read: write failed"}));
    EXPECT_FALSE(loop.IsTimerRunning(kReadTimer));
}

TEST_F(SessionTest, AnExchangeRefusesAnother) {
    session.Open();
    session.Read();
    Take();
    EXPECT_FALSE(session.Read());
    EXPECT_FALSE(session.Write());
    EXPECT_FALSE(session.Store());
    EXPECT_FALSE(session.Disconnect());
    EXPECT_FALSE(session.Open());
    EXPECT_TRUE(Take().empty());
}

// The reply timers' table, row by row, on ticks of the loop.
TEST_F(SessionTest, BadReadRepliesReArmThreeTimesThenFail) {
    session.Open();
    session.Read();
    Take();
    for (int i = 1; i <= 3; ++i) {
        session.OnBytes("{read" + std::string(96, 'x') + "}"); // 102 characters
        ASSERT_TRUE(loop.Fire(kReadTimer));
        EXPECT_TRUE(loop.IsTimerRunning(kReadTimer)) << i;
        EXPECT_EQ(session.RetryCount(), i);
    }
    session.OnBytes("{Read" + std::string(97, 'x') + "}");
    loop.Fire(kReadTimer);
    EXPECT_EQ(Take(), (Calls{"failed read: bad reply"}));
    EXPECT_FALSE(loop.IsTimerRunning(kReadTimer));
    EXPECT_EQ(session.RetryCount(), 0);
    EXPECT_FALSE(session.Connected());
    EXPECT_FALSE(session.State().Busy());
}

TEST_F(SessionTest, SilentDevicesFailOnTheTableTicks) {
    struct Case {
        const char* name;
        void (*start)(DeviceSession&);
        int timer;
        int period;
        int silentTicks;
        Calls atEnd;
    };
    const Case cases[] = {
        {"read",
         [](DeviceSession& s) { s.Read(); },
         kReadTimer,
         1000,
         3,
         {"failed read: no reply"}},
        {"write",
         [](DeviceSession& s) { s.Write(); },
         kBulkTimer,
         1000,
         5,
         {"failed write: no reply"}},
        {"store",
         [](DeviceSession& s) { s.Store(); },
         kBulkTimer,
         1000,
         5,
         {"failed store: no reply"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.Open();
        c.start(session);
        Take();
        EXPECT_EQ(loop.Period(c.timer), c.period);
        loop.Advance(c.period * c.silentTicks);
        EXPECT_TRUE(Take().empty());
        EXPECT_TRUE(loop.IsTimerRunning(c.timer));
        loop.Advance(c.period);
        EXPECT_EQ(Take(), c.atEnd);
        EXPECT_FALSE(loop.IsTimerRunning(c.timer));
        EXPECT_EQ(session.RetryCount(), 0);
    }
}

TEST_F(SessionTest, LateLiveReplyReopensTheLinkAtEleven) {
    session.Open();
    session.Read();
    session.OnBytes(GoodRead());
    session.SendLive(Sender::MainPanel, "{micv", 5);
    Take();
    EXPECT_EQ(loop.Period(kLiveTimer), 500);
    loop.Advance(500 * 10);
    EXPECT_TRUE(Take().empty());
    loop.Advance(500);
    EXPECT_EQ(Take(), (Calls{"failed live: no reply", "open COM1", "worker", "done open"}))
        << "the link is re-opened; the command is not repeated";
    EXPECT_EQ(session.RetryCount(), 0);
    EXPECT_TRUE(session.Connected());
}

TEST_F(SessionTest, DisconnectAndForcedDisconnect) {
    session.Open();
    session.Read();
    session.OnBytes(GoodRead());
    session.Disconnect();
    EXPECT_EQ(loop.Period(kCloseTimer), 100);
    Take();
    session.OnBytes("{exit}");
    EXPECT_EQ(Take(), (Calls{"done close"}));
    EXPECT_FALSE(session.Connected());

    session.Read();
    session.OnBytes(GoodRead());
    session.SetRetryCount(2); // left by an earlier exchange
    session.Disconnect();
    Take();
    loop.Advance(100);
    EXPECT_FALSE(session.Connected()) << "live commands stop at once";
    EXPECT_TRUE(session.State().Busy());
    loop.Advance(100);
    EXPECT_EQ(Take(), (Calls{"failed close: forced"}));
    EXPECT_FALSE(session.State().Busy());
}

} // namespace
} // namespace melvaro
