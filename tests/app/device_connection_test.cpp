#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/device_connection.h"
#include "device/protocol.h"

namespace melvaro {
namespace {

using namespace std::string_literals;
using Calls = std::vector<std::string>;

// Records what the conversation asks of the view, in order.
class FakeHost : public ConnectionHost {
public:
    Calls calls;
    bool portOpens = true;
    std::string openReason;
    std::optional<int> linkMode = 0;
    std::optional<int> portIndex;
    std::set<int> running; // the timers set and not killed
    bool busy = false;     // kept apart from calls: it is not part of the tables

    bool OpenPort(int n, std::string& reason) override {
        calls.push_back("open " + std::to_string(n));
        if (!portOpens) {
            reason = openReason;
        }
        return portOpens;
    }
    bool StartWorker() override {
        calls.push_back("worker");
        return true;
    }
    void WriteText(std::string_view t) override {
        calls.push_back("write " + std::string(t.substr(0, 6)) + (t.size() > 6 ? "…" : ""));
    }
    void ClosePort() override { calls.push_back("close"); }
    void SetTimer(int id, int ms) override {
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
        running.insert(id);
    }
    void KillTimer(int id) override {
        calls.push_back("kill " + std::to_string(id));
        running.erase(id);
    }
    bool IsTimerRunning(int id) const override { return running.contains(id); }
    void ShowBusy(bool b) override { busy = b; }
    void ErrorBox(std::string_view text, std::string_view title) override {
        calls.push_back("box " + std::string(title) + ":" + std::string(text));
    }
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
    std::optional<int> AskPortIndex(int current) override {
        calls.push_back("port? " + std::to_string(current));
        return portIndex;
    }
};

class ConnectionTest : public ::testing::Test {
public: // the case tables' set-ups reach in from outside the test body
    ConnectionTest() : connection(host, protocol, block) { ResetParameters(block); }

    void Receive(std::string_view bytes) {
        for (char c : bytes) {
            OnReplyChar(static_cast<std::uint8_t>(c), protocol);
        }
    }
    Calls Tick(int timer) {
        host.calls.clear();
        connection.OnTimer(timer);
        return host.calls;
    }
    // What the view does with bytes from the link: each "}" is shown to the
    // conversation at once.
    Calls Arrive(std::string_view bytes) {
        host.calls.clear();
        for (char c : bytes) {
            OnReplyChar(static_cast<std::uint8_t>(c), protocol);
            if (c == '}') {
                connection.OnReplyComplete();
            }
        }
        return host.calls;
    }
    static std::string GoodRead() { return "{read" + std::string(97, '\x07') + "}"; }

    FakeHost host;
    ProtocolState protocol;
    ParameterBlock block;
    CDeviceConnection connection;
};

TEST_F(ConnectionTest, ConnectReadsOrWrites) {
    connection.OnConnect();
    EXPECT_EQ(host.calls, (Calls{"open 1", "mode?", "worker", "write {read}", "set 1 1000"}));
    EXPECT_EQ(protocol.lastCommand, "{read}");

    host.calls.clear();
    host.linkMode = 1;
    connection.comPortNumber = 4;
    connection.OnConnect();
    EXPECT_EQ(host.calls, (Calls{"open 4", "mode?", "worker", "write {writ%…", "set 2 1000"}));
    EXPECT_EQ(protocol.lastCommand, WriteCommand(block));
}

TEST_F(ConnectionTest, ConnectFailuresSendNothing) {
    host.portOpens = false;
    host.openReason = "/dev/ttyUSB0: No such file or directory";
    connection.OnConnect();
    EXPECT_EQ(host.calls,
              (Calls{"open 1", "box 错误: 这个串行口不存在或被占用,请换一个试试......!       \n"
                               "/dev/ttyUSB0: No such file or directory"}));

    host.calls.clear();
    host.portOpens = true;
    host.linkMode.reset();
    connection.OnConnect();
    EXPECT_EQ(host.calls, (Calls{"open 1", "mode?"})); // cancelled: port open, no worker
    EXPECT_TRUE(protocol.lastCommand.empty());
}

TEST_F(ConnectionTest, GoodReadConnectsAndShowsTheBlock) {
    connection.OnConnect();
    Receive("junk" + GoodRead());
    EXPECT_EQ(Tick(kReadTimer), (Calls{"kill 1", "online 1", "green:下载设备数据成功", "refresh"}));
    EXPECT_TRUE(protocol.deviceConnected);
    EXPECT_FALSE(protocol.replyComplete);
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(block[96], 7);
}

TEST_F(ConnectionTest, BadReadRepliesReArmThreeTimesThenFail) {
    connection.OnConnect();
    const Calls rearm = {"kill 1", "set 1 1000"};
    for (int i = 1; i <= 3; ++i) {
        Receive("{read" + std::string(96, 'x') + "}"); // 102 characters
        EXPECT_EQ(Tick(kReadTimer), rearm) << i;
        EXPECT_EQ(connection.retryCount, i);
    }
    Receive("{Read" + std::string(97, 'x') + "}");
    EXPECT_EQ(Tick(kReadTimer), (Calls{"kill 1", "box 错误: 应答错误,设备联接失败...!   ",
                                       "red:应答错误,联接失败...!"}));
    EXPECT_EQ(connection.retryCount, 0);
    EXPECT_FALSE(protocol.deviceConnected);
}

TEST_F(ConnectionTest, SilentDeviceFailsReadOnFourthTick) {
    connection.OnConnect();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Tick(kReadTimer).empty()); // the timer keeps running
    }
    EXPECT_EQ(Tick(kReadTimer), (Calls{"kill 1", "box 错误: 应答错误,设备联接失败...!   ",
                                       "red:应答错误,联接失败...!"}));
    EXPECT_EQ(connection.retryCount, 0);
}

TEST_F(ConnectionTest, LateReadReplyAfterEmptyTicks) {
    connection.OnConnect();
    Tick(kReadTimer);
    Tick(kReadTimer);
    Receive(GoodRead());
    EXPECT_EQ(Tick(kReadTimer).at(1), "online 1");
    EXPECT_EQ(connection.retryCount, 2) << "a success leaves the count as it was";
}

TEST_F(ConnectionTest, BulkWriteAndStoreReplies) {
    host.linkMode = 1;
    connection.OnConnect();
    Receive("{writ}");
    EXPECT_EQ(Tick(kBulkTimer), (Calls{"kill 2", "online 1", "green:   上载设备数据成功 "}));
    EXPECT_TRUE(protocol.deviceConnected);

    connection.OnSaveToDevice();
    EXPECT_EQ(protocol.lastCommand, "{save}");
    for (int i = 1; i <= 3; ++i) {
        Receive("{savX}");
        EXPECT_EQ(Tick(kBulkTimer), (Calls{"kill 2", "set 2 1000"}));
    }
    Receive("{writ}");
    EXPECT_EQ(Tick(kBulkTimer),
              (Calls{"kill 2", "box 错误: 应答错误,联接失败...!   ", "red:上载设备数据失败...!"}));
    EXPECT_EQ(connection.retryCount, 0);
}

TEST_F(ConnectionTest, SilentBulkFailsOnSixthTick) {
    connection.OnSaveToDevice();
    protocol.replyText = "{half";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Tick(kBulkTimer).empty());
    }
    EXPECT_EQ(Tick(kBulkTimer),
              (Calls{"kill 2", "box 错误:上载设备数据失败...!", "red:上载设备数据失败...!"}));
    EXPECT_TRUE(protocol.replyText.empty());
    EXPECT_EQ(connection.retryCount, 0);
}

TEST_F(ConnectionTest, LiveReplies) {
    protocol.deviceConnected = true;
    protocol.lastCommand = "{chaoad";
    Receive("{chaoxx}");
    EXPECT_EQ(Tick(kLiveTimer), (Calls{"kill 3", "green:     应答正确"}));
    EXPECT_TRUE(protocol.replyText.empty());

    Receive("{micv2}");
    EXPECT_EQ(Tick(kLiveTimer),
              (Calls{"kill 3", "box 错误: 应答错误...!   ", "red:     应答错误...!"}));
    EXPECT_TRUE(protocol.replyText.empty());
    EXPECT_TRUE(protocol.deviceConnected);
}

TEST_F(ConnectionTest, LateLiveReplyReopensTheLinkAtEleven) {
    protocol.deviceConnected = true;
    protocol.lastCommand = "{micv";
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(Tick(kLiveTimer).empty()) << i;
    }
    connection.comPortNumber = 2;
    EXPECT_EQ(Tick(kLiveTimer), (Calls{"kill 3", "box 错误: 应答错误...!   ",
                                       "red:     应答错误...!", "open 2", "worker"}));
    EXPECT_EQ(connection.retryCount, 0);
    EXPECT_TRUE(protocol.deviceConnected);

    host.portOpens = false;
    connection.retryCount = 10;
    EXPECT_EQ(Tick(kLiveTimer).back(),
              "box 错误: 这个串行口不存在或被占用,请换一个试试......!       ");
}

TEST_F(ConnectionTest, DisconnectGoodReply) {
    protocol.deviceConnected = true;
    connection.OnDisconnect();
    EXPECT_EQ(host.calls, (Calls{"write {exit}", "set 4 100"}));
    Receive("{exit}");
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "offline", "red:     与设备联接已断开"}));
    EXPECT_FALSE(protocol.deviceConnected);
}

TEST_F(ConnectionTest, ForcedDisconnectThenConnectToAGoodDevice) {
    protocol.deviceConnected = true;
    connection.retryCount = 2; // left by an earlier exchange
    connection.OnDisconnect();
    // The port field follows `deviceConnected` the moment it clears.
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "set 4 100", "offline"}));
    EXPECT_FALSE(protocol.deviceConnected) << "live commands stop at once";
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "box 错误: 应答错误,设备断开失败...!   ",
                                        "box 错误: 强制断开...!   ", "red:    强制断开...!   "}));
    EXPECT_EQ(connection.retryCount, 4);
    Arrive("{exit}"); // the late farewell, after the timer gave up

    // Neither the count nor the late reply reaches the next read: it waits its
    // full four ticks and takes the good reply.
    connection.OnConnect();
    EXPECT_EQ(connection.retryCount, 0);
    EXPECT_TRUE(protocol.replyText.empty());
    EXPECT_FALSE(protocol.replyComplete);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Tick(kReadTimer).empty()) << i;
    }
    EXPECT_EQ(Arrive(GoodRead()),
              (Calls{"kill 1", "online 1", "green:下载设备数据成功", "refresh"}));
    EXPECT_TRUE(protocol.deviceConnected);
}

TEST_F(ConnectionTest, AForcedDisconnectOfAnUnchangedPortFieldShowsItOffline) {
    // A count of 3 left by a read that needed every retry: the first silent
    // tick is already the forced row, and it too clears the online text.
    protocol.deviceConnected = true;
    connection.retryCount = 3;
    connection.OnDisconnect();
    EXPECT_EQ(Tick(kCloseTimer),
              (Calls{"kill 4", "box 错误: 应答错误,设备断开失败...!   ",
                     "box 错误: 强制断开...!   ", "red:    强制断开...!   ", "offline"}));
    EXPECT_FALSE(protocol.deviceConnected);
}

// Each reply timer takes a good reply when its "}" arrives, doing exactly what
// its tick would have done; a bad one completes unnoticed until the tick.
TEST_F(ConnectionTest, GoodRepliesAreTakenWhenTheyCompleteBadOnesAtTheTick) {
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
             t.protocol.deviceConnected = true;
             t.connection.OnSaveToDevice();
         },
         kBulkTimer,
         "{save}",
         {"kill 2", "online 1", "green:   上载设备数据成功 "},
         "{savX}",
         {"kill 2", "set 2 1000"}},
        {"live",
         [](ConnectionTest& t) {
             t.protocol.deviceConnected = true;
             t.protocol.lastCommand = "{chaoad";
             t.host.SetTimer(kLiveTimer, 500); // as the panel's sender starts it
         },
         kLiveTimer,
         "{chaoxx}",
         {"kill 3", "green:     应答正确"},
         "{micv2}",
         {"kill 3", "box 错误: 应答错误...!   ", "red:     应答错误...!"},
         0},
        {"close",
         [](ConnectionTest& t) {
             t.protocol.deviceConnected = true;
             t.connection.OnDisconnect();
         },
         kCloseTimer,
         "{exit}",
         {"kill 4", "offline", "red:     与设备联接已断开"},
         "{exix}",
         {"kill 4", "set 4 100", "offline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool good : {true, false}) {
            protocol.Reset();
            connection.retryCount = 0;
            host.linkMode = 0;
            host.running.clear();
            c.start(*this);
            ASSERT_TRUE(host.IsTimerRunning(c.timer));
            if (good) {
                EXPECT_EQ(Arrive(c.good), c.onGood);
                EXPECT_FALSE(host.IsTimerRunning(c.timer)) << "no tick comes after it";
                EXPECT_EQ(connection.retryCount, 0);
                EXPECT_FALSE(connection.ExchangePending());
            } else {
                EXPECT_TRUE(Arrive(c.bad).empty());
                EXPECT_EQ(Tick(c.timer), c.tickAfterBad);
                EXPECT_EQ(connection.retryCount, c.countAfterBad) << "counted at the tick";
            }
        }
    }
    // A read reply is taken with its decoded block, as at the tick.
    EXPECT_EQ(block[0], 7);
}

TEST_F(ConnectionTest, NoisyLineWaitsForTheGoodReply) {
    connection.OnConnect();
    // A "}" in noise completes a junk reply, and a "}" among the block bytes
    // completes a short one: neither is good, so both are left for the tick.
    EXPECT_TRUE(Arrive("\x00~}\x0d"s).empty());
    std::string reply = GoodRead();
    reply[20] = '}';
    EXPECT_TRUE(Arrive(reply.substr(0, 21)).empty());
    EXPECT_EQ(protocol.replyText, reply.substr(0, 21));
    // The same reply, complete, is taken at its own "}".
    EXPECT_EQ(Arrive(reply.substr(21)),
              (Calls{"kill 1", "online 1", "green:下载设备数据成功", "refresh"}));
    EXPECT_EQ(block[15], '}');

    // Junk that completes just before a tick is judged there as before.
    protocol.deviceConnected = false;
    connection.OnConnect();
    Arrive("xy}");
    EXPECT_EQ(Tick(kReadTimer), (Calls{"kill 1", "set 1 1000"}));
}

TEST_F(ConnectionTest, LostPortEndsTheConnection) {
    struct Case {
        const char* name;
        std::function<void(ConnectionTest&)> before;
        Calls onLoss;
    };
    const Calls ended = {"close", "offline", "red:     与设备联接已断开"};
    const std::vector<Case> cases = {
        {"connected", [](ConnectionTest& t) { t.protocol.deviceConnected = true; }, ended},
        {"reading",
         [](ConnectionTest& t) { t.connection.OnConnect(); },
         {"kill 1", "close", "offline", "red:     与设备联接已断开"}},
        {"storing",
         [](ConnectionTest& t) {
             t.protocol.deviceConnected = true;
             t.connection.OnSaveToDevice();
         },
         {"kill 2", "close", "offline", "red:     与设备联接已断开"}},
        {"live reply due",
         [](ConnectionTest& t) {
             t.protocol.deviceConnected = true;
             t.host.SetTimer(kLiveTimer, 500);
         },
         {"kill 3", "close", "offline", "red:     与设备联接已断开"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        protocol.Reset();
        host.running.clear();
        c.before(*this);
        host.calls.clear();
        connection.OnPortLost();
        EXPECT_EQ(host.calls, c.onLoss);
        EXPECT_FALSE(protocol.deviceConnected);
        EXPECT_TRUE(host.running.empty()) << "no timer goes on to fail with its own boxes";
        EXPECT_FALSE(host.busy);
    }

    // A later connect opens the port again.
    host.calls.clear();
    connection.OnConnect();
    EXPECT_EQ(host.calls.front(), "open 1");
}

TEST_F(ConnectionTest, AnExchangeWaitingForItsReplyBlocksAnother) {
    auto enabled = [this](int id) {
        return IsCommandEnabled(id, protocol.deviceConnected, connection.ExchangePending());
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
        Tick(kBulkTimer); // silent device: fails on the sixth tick
    }
    EXPECT_FALSE(host.busy);
    EXPECT_TRUE(enabled(ID_COMM_DISCONNECT));

    // While the close exchange retries, `deviceConnected` is already clear, yet
    // connect stays off until the exchange has ended.
    connection.OnDisconnect();
    Tick(kCloseTimer);
    EXPECT_FALSE(protocol.deviceConnected);
    EXPECT_FALSE(enabled(ID_COMM_CONNECT));
    while (host.IsTimerRunning(kCloseTimer)) {
        Tick(kCloseTimer);
    }
    EXPECT_TRUE(enabled(ID_COMM_CONNECT));
    EXPECT_FALSE(host.busy);

    // A live reply due blocks nothing: the user keeps moving controls.
    protocol.deviceConnected = true;
    host.SetTimer(kLiveTimer, 500);
    EXPECT_FALSE(connection.ExchangePending());
}

TEST_F(ConnectionTest, PortSettingsAndOtherTimers) {
    host.portIndex = 2;
    connection.OnPortSettings();
    EXPECT_EQ(host.calls, (Calls{"port? 0"}));
    EXPECT_EQ(connection.comPortNumber, 3);
    host.portIndex.reset();
    connection.OnPortSettings();
    EXPECT_EQ(connection.comPortNumber, 3);
    EXPECT_FALSE(connection.OnTimer(100));
}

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
    EXPECT_TRUE(IsCommandEnabled(ID_FILE_SAVE_AS, false, true));
}

} // namespace
} // namespace melvaro
