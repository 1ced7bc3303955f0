#include <gtest/gtest.h>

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
    std::optional<int> linkMode = 0;
    std::optional<int> portIndex;

    bool OpenPort(int n) override {
        calls.push_back("open " + std::to_string(n));
        return portOpens;
    }
    bool StartWorker() override {
        calls.push_back("worker");
        return true;
    }
    void WriteText(std::string_view t) override {
        calls.push_back("write " + std::string(t.substr(0, 6)) + (t.size() > 6 ? "…" : ""));
    }
    void SetTimer(int id, int ms) override {
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    }
    void KillTimer(int id) override { calls.push_back("kill " + std::to_string(id)); }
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
protected:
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
    connection.OnConnect();
    EXPECT_EQ(host.calls, (Calls{"open 1", "box 错误: 这个串行口不存在或被占用,请换一个试试......!       "}));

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
    EXPECT_EQ(Tick(kReadTimer),
              (Calls{"kill 1", "box 错误: 应答错误,设备联接失败...!   ", "red:应答错误,联接失败...!"}));
    EXPECT_EQ(connection.retryCount, 0);
    EXPECT_FALSE(protocol.deviceConnected);
}

TEST_F(ConnectionTest, SilentDeviceFailsReadOnFourthTick) {
    connection.OnConnect();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Tick(kReadTimer).empty()); // the timer keeps running
    }
    EXPECT_EQ(Tick(kReadTimer),
              (Calls{"kill 1", "box 错误: 应答错误,设备联接失败...!   ", "red:应答错误,联接失败...!"}));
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
    EXPECT_EQ(Tick(kLiveTimer), (Calls{"kill 3", "box 错误: 应答错误...!   ", "red:     应答错误...!"}));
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
    EXPECT_EQ(Tick(kLiveTimer), (Calls{"kill 3", "box 错误: 应答错误...!   ", "red:     应答错误...!",
                                       "open 2", "worker"}));
    EXPECT_EQ(connection.retryCount, 0);
    EXPECT_TRUE(protocol.deviceConnected);

    host.portOpens = false;
    connection.retryCount = 10;
    EXPECT_EQ(Tick(kLiveTimer).back(), "box 错误: 这个串行口不存在或被占用,请换一个试试......!       ");
}

TEST_F(ConnectionTest, DisconnectGoodReply) {
    protocol.deviceConnected = true;
    connection.OnDisconnect();
    EXPECT_EQ(host.calls, (Calls{"write {exit}", "set 4 100"}));
    Receive("{exit}");
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "offline", "red:     与设备联接已断开"}));
    EXPECT_FALSE(protocol.deviceConnected);
}

TEST_F(ConnectionTest, ForcedDisconnectAndItsCarriedCount) {
    protocol.deviceConnected = true;
    connection.OnDisconnect();
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "set 4 100"}));
    EXPECT_FALSE(protocol.deviceConnected) << "live commands stop at once";
    Tick(kCloseTimer);
    Tick(kCloseTimer);
    EXPECT_EQ(Tick(kCloseTimer), (Calls{"kill 4", "box 错误: 应答错误,设备断开失败...!   ",
                                        "box 错误: 强制断开...!   ", "red:    强制断开...!   "}));
    EXPECT_EQ(connection.retryCount, 4);

    // The count left behind shortens the next read to its first empty tick.
    connection.OnConnect();
    EXPECT_EQ(Tick(kReadTimer).at(1), "box 错误: 应答错误,设备联接失败...!   ");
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
}

} // namespace
} // namespace melvaro
