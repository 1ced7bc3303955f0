/*
 * Tests CDeviceConnection as it drives a DeviceSession through connect, bulk write, store, live
 * change and disconnect, by comparing transcripts of what it asks for. FakeHost, FakeLink and
 * RecordingLoop all append to the same host.calls vector, so UI calls, link opens and writes, and
 * reply-timer set/kill calls interleave in the order they happened. A test starts an exchange with
 * an On* call, feeds device bytes through Arrive and fires timers by hand through Tick, and each
 * of those clears the transcript before it runs. The last test checks IsCommandEnabled on its own,
 * with no connection.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include "app/command_ids.h"
#include "app/device_connection.h"
#include "device/protocol.h"
#include "session/manual_session_loop.h"

namespace melvaro {
namespace {

using namespace std::string_literals;
using Calls = std::vector<std::string>;

// Records what the conversation asks of the view, the link and the timers, in order.
class FakeHost : public ConnectionHost {
public:
    Calls calls;
    // What AskLinkMode answers: 0 is read from the device, 1 is write to it, and nullopt is a
    // cancelled dialog.
    std::optional<int> linkMode = 0;
    // What AskPortIndex answers; nullopt (the default) is a cancelled dialog and leaves the port
    // number alone.
    std::optional<int> portIndex;
    bool busy = false; // kept apart from calls: it is not part of the tables

    void ShowBusy(bool b) override { busy = b; }
    void ErrorBox(std::string_view text, std::string_view title) override {
        calls.push_back("box " + std::string(title) + ":" + std::string(text));
    }
    void LinkErrorBox(const std::string& text, const std::string& title) override {
        calls.push_back("link box " + title + ":" + text);
    }
    void Log(const std::string& line) override { calls.push_back("log " + line); }
    void ShowPortOnline(int n) override { calls.push_back("online " + std::to_string(n)); }
    void ShowPortOffline() override { calls.push_back("offline"); }
    void ShowMessage(std::string_view text, bool good) override {
        calls.push_back((good ? "green:" : "red:") + std::string(text));
    }
    void RefreshPanel() override { calls.push_back("refresh"); }
    std::optional<int> AskLinkMode() override {
        calls.push_back("mode?");
        return linkMode;
    }
    // The transcript records the index the connection offers as current, so "port? 0" means
    // comPortNumber was 1.
    std::optional<int> AskPortIndex(int current) override {
        calls.push_back("port? " + std::to_string(current));
        return portIndex;
    }
};

// The session's link, recorded into the same transcript.
class FakeLink : public SessionLink {
public:
    // Holds references to fixture fields, so a test can change whether the next Open succeeds, and
    // what path it reports, between two connects.
    FakeLink(Calls& calls, bool& opens, std::string& openPath, LinkErrorSink*& sink)
        : calls_(calls), opens_(opens), openPath_(openPath), sink_(sink) {}
    bool OpensSlowly(const std::string&) const override { return false; }
    LinkOpenError Open(const std::string& port, LinkOwner&, LinkErrorSink& sink) override {
        // Drops the first three characters of the port name, so a name like "COM4" is recorded as
        // "open 4".
        calls_.push_back("open " + port.substr(3));
        // Kept so a test can report link problems into the session as the link's worker would.
        sink_ = &sink;
        LinkOpenError error;
        error.path = openPath_;
        // A failed open reports NotFound with ENOENT; the connection puts the path and message
        // under its box text.
        if (!opens_) {
            error.status = SerialStatus::NotFound;
            error.error = ENOENT;
            error.message = "No such file or directory";
        }
        return error;
    }
    bool StartWorker() override {
        calls_.push_back("worker");
        return true;
    }
    bool WriteText(std::string_view t) override {
        // Only the first six characters are kept, with an ellipsis when there are more: "{read}"
        // is recorded whole, but a write command becomes "{writ%…".
        calls_.push_back("write " + std::string(t.substr(0, 6)) + (t.size() > 6 ? "…" : ""));
        return true;
    }
    void Close() override { calls_.push_back("close"); }
    bool IsOpen() const override { return true; }

private:
    Calls& calls_;
    bool& opens_;
    std::string& openPath_;
    LinkErrorSink*& sink_;
};

// The session's timers on a manual loop; setting and killing a reply timer
// is part of the transcript.
class RecordingLoop : public SessionLoop {
public:
    explicit RecordingLoop(Calls& calls) : calls_(calls) {}
    std::int64_t NowMs() const override { return inner.NowMs(); }
    void SetTimerHandler(TimerHandler h) override { inner.SetTimerHandler(std::move(h)); }
    void StartTimer(int id, int ms) override {
        // Only reply timers (ids up to kCloseTimer) go into the transcript; other ids still run on
        // the inner loop.
        if (id <= kCloseTimer) {
            calls_.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
        }
        inner.StartTimer(id, ms);
    }
    void StopTimer(int id) override {
        // A kill is recorded only when the timer was running, so stopping an idle timer leaves no
        // entry.
        if (inner.IsTimerRunning(id) && id <= kCloseTimer) {
            calls_.push_back("kill " + std::to_string(id));
        }
        inner.StopTimer(id);
    }
    bool IsTimerRunning(int id) const override { return inner.IsTimerRunning(id); }
    void Post(Task task) override { inner.Post(std::move(task)); }

    // Public so tests can fire timers, advance the clock and run posted tasks directly.
    ManualSessionLoop inner;

private:
    Calls& calls_;
};

class ConnectionTest : public ::testing::Test {
public: // the case tables' set-ups reach in from outside the test body
    // host, portOpens, openPath and linkSink are declared before loop and connection, so they
    // already exist when the loop and the FakeLink take references to them.
    ConnectionTest()
        : loop(host.calls),
          connection(host, loop,
                     std::make_unique<FakeLink>(host.calls, portOpens, openPath, linkSink)) {}

    // Fires the timer even if it is not running, and returns only what that tick produced.
    Calls Tick(int timer) {
        host.calls.clear();
        loop.inner.Fire(timer);
        return host.calls;
    }
    // Bytes from the link: each "}" is judged at once.
    Calls Arrive(std::string_view bytes) {
        host.calls.clear();
        session().OnBytes(bytes);
        return host.calls;
    }
    DeviceSession& session() { return connection.Session(); }
    const ProtocolState& protocol() { return session().Protocol(); }
    ParameterBlock& block() { return session().Block(); }
    bool Running(int timer) { return loop.IsTimerRunning(timer); }
    // Connected by a good read, with the transcript cleared.
    void Connect() {
        connection.OnConnect();
        Arrive(GoodRead());
        host.calls.clear();
    }
    // Every byte in its field's range (1 is in all of them).
    static std::string GoodRead() { return "{read" + std::string(97, '\x01') + "}"; }

    FakeHost host;
    bool portOpens = true;
    std::string openPath = "/dev/ttyS0";
    LinkErrorSink* linkSink = nullptr; // where the session takes the link's problems
    RecordingLoop loop;
    CDeviceConnection connection;
};

TEST_F(ConnectionTest, ConnectReadsOrWrites) {
    connection.OnConnect();
    // Read mode: open the port, ask the mode, start the worker, send "{read}", then arm the read
    // timer (id 1) for 1000 ms.
    EXPECT_EQ(host.calls, (Calls{"open 1", "mode?", "worker", "write {read}", "set 1 1000"}));
    EXPECT_EQ(protocol().lastCommand, "{read}");

    session().OnPortLost(); // so that a new connect may start
    host.calls.clear();
    host.linkMode = 1;
    // With mode 1 the block is sent instead, and the bulk timer (id 2) is armed.
    connection.comPortNumber = 4;
    connection.OnConnect();
    EXPECT_EQ(host.calls, (Calls{"open 4", "mode?", "worker", "write {writ%…", "set 2 1000"}));
    EXPECT_EQ(protocol().lastCommand, WriteCommand(block()));
}

TEST_F(ConnectionTest, ConnectFailuresSendNothing) {
    portOpens = false;
    openPath = "/dev/ttyUSB0";
    // A failed open ends the connect at once: no mode is asked and nothing is written.
    connection.OnConnect();
    EXPECT_EQ(host.calls,
              (Calls{"open 1", "box 错误: 这个串行口不存在或被占用,请换一个试试......!       \n"
                               "/dev/ttyUSB0: No such file or directory"}));

    host.calls.clear();
    portOpens = true;
    host.linkMode.reset();
    connection.OnConnect();
    // Cancelled: nothing sent, and the port is let go at once.
    EXPECT_EQ(host.calls, (Calls{"open 1", "mode?", "close"}));
    EXPECT_TRUE(protocol().lastCommand.empty());
    EXPECT_FALSE(connection.ExchangePending());
}

TEST_F(ConnectionTest, GoodReadConnectsAndShowsTheBlock) {
    connection.OnConnect();
    // Bytes before the "{" are skipped, and the good reply is taken at its "}" without waiting for
    // the tick.
    EXPECT_EQ(Arrive("junk" + GoodRead()),
              (Calls{"kill 1", "online 1", "green:下载设备数据成功", "refresh"}));
    EXPECT_TRUE(connection.Connected());
    EXPECT_FALSE(protocol().replyComplete);
    EXPECT_EQ(block()[0], 1);
    EXPECT_EQ(block()[96], 1);
}

// Each bad but complete reply waits for the tick, which re-arms the timer and counts a retry. With
// the count at 3, the next tick closes the port and fails the read.
TEST_F(ConnectionTest, BadReadRepliesReArmThreeTimesThenFail) {
    connection.OnConnect();
    const Calls rearm = {"kill 1", "set 1 1000"};
    for (int i = 1; i <= 3; ++i) {
        // 5 + 96 + 1 = 102 characters: one block byte short.
        EXPECT_TRUE(Arrive("{read" + std::string(96, 'x') + "}").empty()); // 102 characters
        EXPECT_EQ(Tick(kReadTimer), rearm) << i;
        EXPECT_EQ(session().RetryCount(), i);
    }
    Arrive("{Read" + std::string(97, 'x') + "}");
    EXPECT_EQ(Tick(kReadTimer),
              (Calls{"kill 1", "close",
                     "box 错误: 应答错误,设备联接失败...!   \nunexpected reply \"{Read\"",
                     "red:应答错误,联接失败...!"}));
    EXPECT_EQ(session().RetryCount(), 0);
    EXPECT_FALSE(connection.Connected());
}

// With no reply the timer keeps running through three ticks without kill or set. The fourth fails
// the read, as a bad reply does after three retries.
TEST_F(ConnectionTest, SilentDeviceFailsReadOnFourthTick) {
    connection.OnConnect();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Tick(kReadTimer).empty()); // the timer keeps running
    }
    EXPECT_EQ(Tick(kReadTimer),
              (Calls{"kill 1", "close", "box 错误: 应答错误,设备联接失败...!   \nno reply",
                     "red:应答错误,联接失败...!"}));
    EXPECT_EQ(session().RetryCount(), 0);
}

// The fault box keeps its text and says under it what the device said.
TEST_F(ConnectionTest, AFailedReadSaysWhatCame) {
    // A reply lacking its "}" is still judged at the tick and counted in full: "{read" plus 40
    // bytes gives 45. Control bytes and the quote are shown as \x escapes.
    const struct {
        std::string arrived;
        std::string cause;
    } cases[] = {
        {"", "no reply"},
        {"{Read" + std::string(97, '\x01') + "}", "unexpected reply \"{Read\""},
        {"{read" + std::string(96, '\x01') + "}", "reply too short (102 characters)"},
        {"{read" + std::string(40, '\x01'), "reply too short (45 characters)"},
        {"\x02\x7f\"}", "unexpected reply \"\\x02\\x7f\\x22}\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        connection.OnConnect();
        // Makes the next tick the failing one, so each case needs a single tick.
        session().SetRetryCount(3); // the next tick decides
        Arrive(c.arrived);
        const Calls failed = Tick(kReadTimer);
        // The four entries are kill, close, box and red message; the box is third.
        ASSERT_EQ(failed.size(), 4u);
        EXPECT_EQ(failed[2], "box 错误: 应答错误,设备联接失败...!   \n" + c.cause);
        EXPECT_FALSE(connection.ExchangePending());
    }

    // What came before the command went out is no answer to it.
    Connect();
    connection.OnDisconnect();
    session().SetRetryCount(3);
    // Entries 0 to 2 are kill, close and offline, so the box comes fourth. GoodRead's bytes
    // arrived before the "{exit}" went out, and they count as no reply.
    EXPECT_EQ(Tick(kCloseTimer).at(3), "box 错误: 应答错误,设备断开失败...!   \nno reply");
}

// A read is the device's word: what it holds is kept, also where no panel
// can show it, and the box names those parameters.
TEST_F(ConnectionTest, AReadOfBytesOutOfRangeKeepsThemAndSaysSo) {
    connection.OnConnect();
    std::string reply = GoodRead();
    // Block byte n sits at reply[5 + n], after "{read", so these replace block bytes 8 and 43.
    reply[5 + 8] = '\xff';  // micVolume
    reply[5 + 43] = '\x00'; // keyShift
    const Calls calls = Arrive(reply);
    // The four entries of a good read, followed by the warning box.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back(),
              "box Warning:设备中有超出参数范围的数值, 面板无法显示:\n"
              "2 parameters lie outside their ranges: micVolume holds #255 (takes "
              "-99 to 0 (dB)); keyShift holds #0 (takes #1, #2, #3, #4, RST, b1, b2, b3 or b4)");
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(block()[8], 0xff);
    EXPECT_EQ(block()[43], 0);
}

// Two empty ticks raise the count to 2; the good reply that follows is taken at once.
TEST_F(ConnectionTest, LateReadReplyAfterEmptyTicks) {
    connection.OnConnect();
    Tick(kReadTimer);
    Tick(kReadTimer);
    EXPECT_EQ(Arrive(GoodRead()).at(1), "online 1");
    EXPECT_EQ(session().RetryCount(), 2) << "a success leaves the count as it was";
}

// A good write reply connects like a read, but without a panel refresh.
TEST_F(ConnectionTest, BulkWriteAndStoreReplies) {
    host.linkMode = 1;
    connection.OnConnect();
    EXPECT_EQ(Arrive("{writ}"), (Calls{"kill 2", "online 1", "green:   上载设备数据成功 "}));
    EXPECT_TRUE(connection.Connected());

    connection.OnSaveToDevice();
    EXPECT_EQ(protocol().lastCommand, "{save}");
    // A bad store reply re-arms the bulk timer at each tick for three ticks.
    for (int i = 1; i <= 3; ++i) {
        Arrive("{savX}");
        EXPECT_EQ(Tick(kBulkTimer), (Calls{"kill 2", "set 2 1000"}));
    }
    // A write's reply does not answer a store, so the fourth tick fails it. The port stays open
    // here, unlike a failed read.
    Arrive("{writ}");
    EXPECT_EQ(Tick(kBulkTimer),
              (Calls{"kill 2", "box 错误: 应答错误,联接失败...!   \nunexpected reply \"{writ\"",
                     "red:上载设备数据失败...!"}));
    EXPECT_EQ(session().RetryCount(), 0);
}

// The bulk timer allows five silent ticks where the read timer allows three. The incomplete
// "{half" becomes the failure's cause and is then cleared from the reply text.
TEST_F(ConnectionTest, SilentBulkFailsOnSixthTick) {
    Connect();
    connection.OnSaveToDevice();
    Arrive("{half");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Tick(kBulkTimer).empty());
    }
    EXPECT_EQ(Tick(kBulkTimer),
              (Calls{"kill 2", "box 错误:上载设备数据失败...!\nunexpected reply \"{half\"",
                     "red:上载设备数据失败...!"}));
    EXPECT_TRUE(protocol().replyText.empty());
    EXPECT_EQ(session().RetryCount(), 0);
}

TEST_F(ConnectionTest, LiveReplies) {
    Connect();
    session().SendLive(Sender::MainPanel, "{chaoad", 5);
    // A live change writes its command and arms the live timer (id 3) for 500 ms.
    EXPECT_EQ(host.calls, (Calls{"write {chaoa…", "set 3 500"}));
    Arrive("{chaoxx}");
    EXPECT_EQ(host.calls, (Calls{"kill 3", "green:     应答正确"})) << "taken at its end";
    EXPECT_TRUE(protocol().replyText.empty());

    // Moves the clock on before the next live send, as the send path needs.
    loop.inner.Advance(10);
    session().SendLive(Sender::MainPanel, "{chaoad", 6);
    // A wrong live reply fails at the tick with no retry, and the connection stays up.
    Arrive("{micv2}");
    EXPECT_EQ(Tick(kLiveTimer),
              (Calls{"kill 3", "box 错误: 应答错误...!   \nunexpected reply \"{micv\"",
                     "red:     应答错误...!"}));
    EXPECT_TRUE(protocol().replyText.empty());
    EXPECT_TRUE(connection.Connected());
}

// A live reply gets ten silent ticks. The eleventh shows the failure and reopens the link on the
// same port ("open 2") without closing the connection.
TEST_F(ConnectionTest, LateLiveReplyReopensTheLinkAtEleven) {
    connection.comPortNumber = 2;
    Connect();
    session().SendLive(Sender::MainPanel, "{micv", 5);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(Tick(kLiveTimer).empty()) << i;
    }
    EXPECT_EQ(Tick(kLiveTimer), (Calls{"kill 3", "box 错误: 应答错误...!   \nno reply",
                                       "red:     应答错误...!", "open 2", "worker"}));
    EXPECT_EQ(session().RetryCount(), 0);
    EXPECT_TRUE(connection.Connected());

    // This time the reopen fails, and its box names openPath, still "/dev/ttyS0".
    portOpens = false;
    loop.inner.Advance(10);
    session().SendLive(Sender::MainPanel, "{micv", 5);
    // The next tick is then the eleventh.
    session().SetRetryCount(10);
    EXPECT_EQ(Tick(kLiveTimer).back(),
              "box 错误: 这个串行口不存在或被占用,请换一个试试......!       \n"
              "/dev/ttyS0: No such file or directory");
}

TEST_F(ConnectionTest, DisconnectGoodReply) {
    Connect();
    connection.OnDisconnect();
    // The farewell "{exit}" arms the close timer (id 4) for 100 ms.
    EXPECT_EQ(host.calls, (Calls{"write {exit}", "set 4 100"}));
    Arrive("{exit}");
    EXPECT_EQ(host.calls,
              (Calls{"kill 4", "close", "offline", "red:     与设备联接已断开", "offline"}));
    EXPECT_FALSE(connection.Connected());
}

// With a count of 2, the first silent close tick re-arms the timer and shows the port offline. The
// second tick, at count 3, forces the disconnect and leaves the count at 4.
TEST_F(ConnectionTest, ForcedDisconnectThenConnectToAGoodDevice) {
    Connect();
    session().SetRetryCount(2); // left by an earlier exchange
    connection.OnDisconnect();
    // The port field follows the connection the moment it ends.
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "set 4 100", "offline"}));
    EXPECT_FALSE(connection.Connected()) << "live commands stop at once";
    EXPECT_EQ(Tick(kCloseTimer),
              (Calls{"kill 4", "close", "box 错误: 应答错误,设备断开失败...!   \nno reply",
                     "box 错误: 强制断开...!   ", "red:    强制断开...!   "}));
    EXPECT_EQ(session().RetryCount(), 4);
    Arrive("{exit}"); // the late farewell, after the timer gave up

    // Neither the count nor the late reply reaches the next read: it waits its
    // full four ticks and takes the good reply.
    connection.OnConnect();
    // A new connect starts the count at 0 and drops the reply text that arrived late.
    EXPECT_EQ(session().RetryCount(), 0);
    EXPECT_TRUE(protocol().replyText.empty());
    EXPECT_FALSE(protocol().replyComplete);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Tick(kReadTimer).empty()) << i;
    }
    EXPECT_EQ(Arrive(GoodRead()),
              (Calls{"kill 1", "online 1", "green:下载设备数据成功", "refresh"}));
    EXPECT_TRUE(connection.Connected());
}

TEST_F(ConnectionTest, AForcedDisconnectOfAnUnchangedPortFieldShowsItOffline) {
    // A count of 3 left by a read that needed every retry: the first silent
    // tick is already the forced row, and it too clears the online text.
    Connect();
    session().SetRetryCount(3);
    connection.OnDisconnect();
    EXPECT_EQ(
        Tick(kCloseTimer),
        (Calls{"kill 4", "close", "offline", "box 错误: 应答错误,设备断开失败...!   \nno reply",
               "box 错误: 强制断开...!   ", "red:    强制断开...!   ", "offline"}));
    EXPECT_FALSE(connection.Connected());
}

// Each reply timer takes a good reply when its "}" arrives, doing exactly what
// its tick would have done; a bad one completes unnoticed until the tick.
TEST_F(ConnectionTest, GoodRepliesAreTakenWhenTheyCompleteBadOnesAtTheTick) {
    // countAfterBad defaults to 1, since bad read, write, store and close replies retry. A live
    // reply fails at its tick without counting, so its case sets 0.
    struct Case {
        const char* name;
        std::function<void(ConnectionTest&)> start;
        int timer;
        std::string good;
        Calls onGood;
        std::string bad;
        Calls tickAfterBad;
        int countAfterBad = 1;
    };
    const std::vector<Case> cases = {
        {"read",
         [](ConnectionTest& t) { t.connection.OnConnect(); },
         kReadTimer,
         GoodRead(),
         {"kill 1", "online 1", "green:下载设备数据成功", "refresh"},
         "{Read" + std::string(97, 'x') + "}",
         {"kill 1", "set 1 1000"}},
        {"write",
         [](ConnectionTest& t) {
             t.host.linkMode = 1;
             t.connection.OnConnect();
         },
         kBulkTimer,
         "{writ}",
         {"kill 2", "online 1", "green:   上载设备数据成功 "},
         "{wrot}",
         {"kill 2", "set 2 1000"}},
        {"store",
         [](ConnectionTest& t) {
             t.Connect();
             t.connection.OnSaveToDevice();
         },
         kBulkTimer,
         "{save}",
         {"kill 2", "online 1", "green:   上载设备数据成功 "},
         "{savX}",
         {"kill 2", "set 2 1000"}},
        {"live",
         [](ConnectionTest& t) {
             t.Connect();
             t.loop.inner.Advance(10); // the send path's pause since the last round
             t.session().SendLive(Sender::MainPanel, "{chaoad", 5);
         },
         kLiveTimer,
         "{chaoxx}",
         {"kill 3", "green:     应答正确"},
         "{micv2}",
         {"kill 3", "box 错误: 应答错误...!   \nunexpected reply \"{micv\"",
          "red:     应答错误...!"},
         0},
        {"close",
         [](ConnectionTest& t) {
             t.Connect();
             t.connection.OnDisconnect();
         },
         kCloseTimer,
         "{exit}",
         {"kill 4", "close", "offline", "red:     与设备联接已断开", "offline"},
         "{exix}",
         {"kill 4", "set 4 100", "offline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool good : {true, false}) {
            // Resets the session between runs, so each one starts unconnected with no timer
            // running.
            session().OnPortLost(); // a fresh start
            host.linkMode = 0;
            host.calls.clear();
            c.start(*this);
            // Clears any count left by the Connect a case runs first, so only this exchange's tick
            // counts.
            session().SetRetryCount(0);
            ASSERT_TRUE(Running(c.timer));
            if (good) {
                EXPECT_EQ(Arrive(c.good), c.onGood);
                EXPECT_FALSE(Running(c.timer)) << "no tick comes after it";
                EXPECT_EQ(session().RetryCount(), 0);
                EXPECT_FALSE(connection.ExchangePending());
            } else {
                EXPECT_TRUE(Arrive(c.bad).empty());
                EXPECT_EQ(Tick(c.timer), c.tickAfterBad);
                EXPECT_EQ(session().RetryCount(), c.countAfterBad) << "counted at the tick";
            }
        }
    }
}

TEST_F(ConnectionTest, NoisyLineWaitsForTheGoodReply) {
    connection.OnConnect();
    // A "}" in noise completes a junk reply, and a "}" among the block bytes
    // completes a short one: neither is good, so both are left for the tick.
    EXPECT_TRUE(Arrive("\x00~}\x0d"s).empty());
    std::string reply = GoodRead();
    // reply[20] is block byte 15 (20 − 5). Cutting after it gives a 21-character reply that ends
    // in "}" and is too short.
    reply[20] = '}';
    EXPECT_TRUE(Arrive(reply.substr(0, 21)).empty());
    // The short reply is not cleared when it is turned down; the bytes that come next add to it.
    EXPECT_EQ(protocol().replyText, reply.substr(0, 21));
    // The same reply, complete, is taken at its own "}" (and the "}" it
    // carries, out of its field's range, is told after it).
    const Calls taken = Arrive(reply.substr(21));
    ASSERT_GE(taken.size(), 4u);
    EXPECT_EQ(Calls(taken.begin(), taken.begin() + 4),
              (Calls{"kill 1", "online 1", "green:下载设备数据成功", "refresh"}));
    // The "}" byte is kept in the block as the device sent it.
    EXPECT_EQ(block()[15], '}');

    // Junk that completes just before a tick is judged there as before.
    session().OnPortLost();
    connection.OnConnect();
    // "xy}" completes a junk reply; the tick judges it as one more retry.
    Arrive("xy}");
    EXPECT_EQ(Tick(kReadTimer), (Calls{"kill 1", "set 1 1000"}));
}

TEST_F(ConnectionTest, LostPortEndsTheConnection) {
    struct Case {
        const char* name;
        std::function<void(ConnectionTest&)> before;
        Calls onLoss;
    };
    // When already connected no timer is running, so the loss brings no kill. A loss during the
    // first read lacks the final "offline", since that connection never came up.
    const Calls ended = {"close", "offline", "red:     与设备联接已断开", "offline"};
    const std::vector<Case> cases = {
        {"connected", [](ConnectionTest& t) { t.Connect(); }, ended},
        {"reading",
         [](ConnectionTest& t) { t.connection.OnConnect(); },
         {"kill 1", "close", "offline", "red:     与设备联接已断开"}},
        {"storing",
         [](ConnectionTest& t) {
             t.Connect();
             t.connection.OnSaveToDevice();
         },
         {"kill 2", "close", "offline", "red:     与设备联接已断开", "offline"}},
        {"live reply due",
         [](ConnectionTest& t) {
             t.Connect();
             t.session().SendLive(Sender::MainPanel, "{micv", 5);
         },
         {"kill 3", "close", "offline", "red:     与设备联接已断开", "offline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a lost port, so any state left by the last case is gone.
        session().OnPortLost();
        c.before(*this);
        host.calls.clear();
        session().OnPortLost();
        EXPECT_EQ(host.calls, c.onLoss);
        EXPECT_FALSE(connection.Connected());
        // Every reply timer must be stopped, or a later tick would report a second failure.
        for (const int id : {kReadTimer, kBulkTimer, kLiveTimer, kCloseTimer}) {
            EXPECT_FALSE(Running(id)) << "no timer goes on to fail with its own boxes";
        }
        EXPECT_FALSE(host.busy);
    }

    // A later connect opens the port again.
    host.calls.clear();
    connection.OnConnect();
    EXPECT_EQ(host.calls.front(), "open 1");
}

// Read, write-wait and settings problems become link boxes ending in the port number given last in
// the problem. A denied open becomes a log line instead of a box.
TEST_F(ConnectionTest, LinkProblemsAreWordedAsTheWindowsBoxesAndLogLines) {
    struct Case {
        LinkProblem problem;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{LinkProblemKind::Read, EIO, "Input/output error", "/dev/ttyS2", 3},
         "link box Application Error:WARNING:  ReadFile() Failed with the following error: \n"
         "Input/output error\nPort: 3\n"},
        {{LinkProblemKind::WriteWait, ETIMEDOUT, "Connection timed out", "/dev/ttyUSB0", 0},
         "link box Application Error:WARNING:  GetOverlappedResults() in WriteFile() Failed "
         "with the following error: \nConnection timed out\nPort: 0\n"},
        {{LinkProblemKind::ApplySettings, EINVAL, "Invalid argument", "/dev/ttyS0", 1},
         "link box Application Error:WARNING:  SetCommState() Failed with the following "
         "error: \nInvalid argument\nPort: 1\n"},
        {{LinkProblemKind::OpenDenied, EACCES, "Permission denied", "/dev/ttyS2", 3},
         "log COM3 (/dev/ttyS2): Permission denied. Serial ports belong to the group dialout: "
         "add the user to it (sudo usermod -aG dialout $USER) and log in again."},
    };
    Connect();
    // Set by FakeLink::Open during Connect.
    ASSERT_NE(linkSink, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        host.calls.clear();
        // From the link's worker: told on the loop's thread.
        linkSink->Report(c.problem);
        // Report only posts a task; nothing reaches the host until the loop runs what was posted.
        loop.inner.RunPosted();
        EXPECT_EQ(host.calls, Calls{c.shown});
    }
}

// While a read, write, store or close waits for its reply, commands that would start another
// exchange are off and the host shows busy.
TEST_F(ConnectionTest, AnExchangeWaitingForItsReplyBlocksAnother) {
    auto enabled = [this](int id) {
        return IsCommandEnabled(id, connection.Connected(), connection.ExchangePending());
    };
    connection.OnConnect();
    EXPECT_TRUE(connection.ExchangePending());
    EXPECT_TRUE(host.busy);
    EXPECT_FALSE(enabled(ID_COMM_CONNECT)) << "a second connect would start a second read";
    EXPECT_FALSE(enabled(ID_COMM_PORT_SETTINGS));
    Arrive(GoodRead());
    EXPECT_FALSE(host.busy);
    EXPECT_TRUE(enabled(ID_COMM_SAVE_TO_DEVICE));

    connection.OnSaveToDevice();
    EXPECT_FALSE(enabled(ID_COMM_SAVE_TO_DEVICE));
    EXPECT_FALSE(enabled(ID_COMM_DISCONNECT));
    EXPECT_TRUE(host.busy);
    for (int i = 0; i < 6; ++i) {
        // The sixth silent tick fails the store, which ends the pending exchange and clears busy.
        Tick(kBulkTimer); // silent device: fails on the sixth tick
    }
    EXPECT_FALSE(host.busy);
    EXPECT_TRUE(enabled(ID_COMM_DISCONNECT));

    // While the close exchange retries, the connection has already ended,
    // yet connect stays off until the exchange has ended.
    connection.OnDisconnect();
    Tick(kCloseTimer);
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(enabled(ID_COMM_CONNECT));
    // Ticks until the forced disconnect stops the close timer.
    while (Running(kCloseTimer)) {
        Tick(kCloseTimer);
    }
    EXPECT_TRUE(enabled(ID_COMM_CONNECT));
    EXPECT_FALSE(host.busy);

    // A live reply due blocks nothing: the user keeps moving controls.
    Connect();
    session().SendLive(Sender::MainPanel, "{micv", 5);
    EXPECT_TRUE(Running(kLiveTimer));
    EXPECT_FALSE(connection.ExchangePending());
}

// AskPortIndex takes and returns a zero-based index: comPortNumber 1 is offered as 0, and answer 2
// sets it to 3.
TEST_F(ConnectionTest, PortSettings) {
    host.portIndex = 2;
    connection.OnPortSettings();
    EXPECT_EQ(host.calls, (Calls{"port? 0"}));
    EXPECT_EQ(connection.comPortNumber, 3);
    host.portIndex.reset();
    connection.OnPortSettings();
    EXPECT_EQ(connection.comPortNumber, 3);
}

// Two-argument calls give the rules with no exchange pending: offline lets connect, port settings
// and file open run; online lets disconnect and store run; the Ethernet settings command is off in
// both.
TEST(CommandRules, EnableRules) {
    struct Case {
        int id;
        bool offline, online;
    } cases[] = {
        {ID_COMM_CONNECT, true, false},        {ID_COMM_PORT_SETTINGS, true, false},
        {ID_FILE_OPEN, true, false},           {ID_COMM_DISCONNECT, false, true},
        {ID_COMM_SAVE_TO_DEVICE, false, true}, {ID_COMM_ETHERNET_SETTINGS, false, false},
        {ID_FILE_SAVE_AS, true, true},         {ID_APP_ABOUT, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCommandEnabled(c.id, false), c.offline) << c.id;
        EXPECT_EQ(IsCommandEnabled(c.id, true), c.online) << c.id;
    }
    // While an exchange waits for its reply, nothing that starts another runs.
    for (const int id :
         {ID_COMM_CONNECT, ID_COMM_DISCONNECT, ID_COMM_SAVE_TO_DEVICE, ID_COMM_PORT_SETTINGS}) {
        EXPECT_FALSE(IsCommandEnabled(id, false, true)) << id;
        EXPECT_FALSE(IsCommandEnabled(id, true, true)) << id;
    }
    // Save As does not start an exchange, so it stays on while one is pending.
    EXPECT_TRUE(IsCommandEnabled(ID_FILE_SAVE_AS, false, true));
}

} // namespace
} // namespace melvaro
