// The window on a venue room, with the service played by a recording link:
// what each command asks of the service and what the window shows of each answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/room_connection.h"
#include "app/texts.h"
#include "device/field_table.h"
#include "device/live_sender.h"
#include "session/manual_session_loop.h"

namespace melvaro {
namespace {

using Calls = std::vector<std::string>;

// Plays the window. linkMode 0 makes a connect read from the room, and 1 makes it write. AskLogin
// hands out the prepared login only once and then empties it, so a second ask returns nothing and
// acts as a cancel. ShowHoldings records -1/-1 whenever it is told the room is not connected.
class FakeHost : public ConnectionHost {
public:
    Calls calls;
    std::optional<int> linkMode = 0;
    std::optional<Login> login;
    bool acceptCertificate = false;
    LeaveAnswer leave = LeaveAnswer::Leave;

    void ShowBusy(bool) override {}
    void ErrorBox(std::string_view text, std::string_view) override {
        calls.push_back("box " + std::string(text));
    }
    void LinkErrorBox(const std::string& text, const std::string&) override {
        calls.push_back("link box " + text);
    }
    void Log(const std::string& line) override { calls.push_back("log " + line); }
    void ShowPortOnline(int n) override { calls.push_back("online COM" + std::to_string(n)); }
    void ShowPortOffline() override { calls.push_back("offline"); }
    void ShowMessage(std::string_view text, bool good) override {
        calls.push_back((good ? "green " : "red ") + std::string(text));
    }
    void RefreshPanel() override { calls.push_back("refresh"); }
    std::optional<int> AskLinkMode() override {
        calls.push_back("mode?");
        return linkMode;
    }
    std::optional<int> AskPortIndex(int) override { return std::nullopt; }
    void ShowHoldings(const Holdings& holdings, bool connected) override {
        calls.push_back("holdings " + std::to_string(connected ? holdings.Unconfirmed() : -1) +
                        "/" + std::to_string(connected ? holdings.Unstored() : -1));
    }
    LeaveAnswer AskStoreBeforeLeaving(int unstored) override {
        calls.push_back("store first? " + std::to_string(unstored));
        return leave;
    }
    void ShowRoomOnline(const std::string& title) override { calls.push_back("room " + title); }
    std::optional<Login> AskLogin(const std::string& origin, const std::string& problem) override {
        calls.push_back("login? " + origin + (problem.empty() ? "" : " (" + problem + ")"));
        return std::exchange(login, std::nullopt);
    }
    bool AskAcceptCertificate(const std::string& origin, const std::string& fp) override {
        calls.push_back("accept? " + origin + " " + fp);
        return acceptCertificate;
    }
};

// Records each request to the service into the host's transcript, so the service requests and the
// window's reactions appear interleaved in one list.
class FakeRoomLink : public RoomLink {
public:
    FakeRoomLink(Calls& calls, RoomLinkObserver& observer) : calls_(calls), observer(observer) {}
    void Join(const std::string& address, const std::string& token,
              const std::string& fingerprint) override {
        calls_.push_back("join " + address + " token=" + token + " pin=" + fingerprint);
    }
    void Login(const std::string& user, const std::string& password) override {
        calls_.push_back("login " + user + ":" + password);
    }
    void Read() override { calls_.push_back("read"); }
    void Write(const ParameterBlock&) override { calls_.push_back("write"); }
    void Store() override { calls_.push_back("store"); }
    std::uint64_t SendLive(std::size_t offset, std::uint8_t raw) override {
        calls_.push_back("live " + std::to_string(offset) + "=" + std::to_string(raw));
        // Live requests are numbered 1, 2, 3, … in order of sending, the ids the tests answer
        // with.
        return ++lastId;
    }
    void Leave() override { calls_.push_back("leave"); }

    // Kept public so tests can play the service's answers straight into the connection.
    RoomLinkObserver& observer;
    std::uint64_t lastId = 0;

private:
    Calls& calls_;
};

// Keeps credentials in a map keyed by origin. Save always succeeds, and a later Save for the same
// origin overwrites the earlier entry.
class MemoryStore : public venue_link::CredentialStore {
public:
    std::optional<venue_link::Credentials> Find(const std::string& origin) override {
        const auto it = entries.find(origin);
        return it == entries.end() ? std::nullopt : std::optional(it->second);
    }
    bool Save(const std::string& origin, const venue_link::Credentials& credentials,
              std::string&) override {
        entries[origin] = credentials;
        return true;
    }
    std::map<std::string, venue_link::Credentials> entries;
};

constexpr const char* kAddress = "https://venue.example:8443/rooms/k1";
// The scheme, host and port of kAddress. Token and pinned fingerprint are stored under this key.
constexpr const char* kOrigin = "https://venue.example:8443";

class RoomConnectionTest : public ::testing::Test {
protected:
    // MELVARO_TOKEN is removed so the stored token "tok" is the one the joins send. The snapshot
    // is online with volume 40, and its volume byte is marked unstored, which shows as holdings
    // 0/1.
    RoomConnectionTest() {
        unsetenv("MELVARO_TOKEN");
        store.entries[kOrigin] = {"tok", ""};
        room.title = "K1 大包";
        room.online = true;
        ResetParameters(room.block);
        room.block[kVolumeOffset] = 40;
        room.holdings.unstored.set(kVolumeOffset);
    }

    // A success with status 200 and no error text.
    RoomAnswer Good(RoomRequest which) { return RoomAnswer{which, true, 200, "", "", ""}; }
    RoomAnswer Bad(RoomRequest which, int status, std::string error) {
        return RoomAnswer{which, false, status, std::move(error), "", ""};
    }
    // Into the room by read; the transcript starts afresh after it.
    void ConnectByRead() {
        // Join, then read. The transcript is cleared only once the connection reports itself
        // connected.
        room_.OnConnect(kAddress);
        link->observer.OnRoomAnswer(Good(RoomRequest::Join), &room);
        link->observer.OnRoomAnswer(Good(RoomRequest::Read), &room);
        ASSERT_TRUE(room_.Connected());
        host.calls.clear();
    }
    // The main panel's change of the volume fader, as the panel makes it.
    void PanelSetsVolume(std::uint8_t byte) {
        // Writes the byte into the block first, then sends the live key and value, in the same
        // order as the panel.
        room_.Block()[kVolumeOffset] = byte;
        const FieldAt at = FieldAtOffset(kVolumeOffset);
        room_.SendLive(Sender::MainPanel, LiveKey(at.field, at.index), LiveValue(at.field, byte));
    }

    // Offset of MicVolume in the block; the same offset is used for bytes, live requests and
    // holdings.
    static inline const std::size_t kVolumeOffset = FieldOffset(Field::MicVolume);

    FakeHost host;
    ManualSessionLoop loop;
    SessionObserver quiet;
    DeviceSession session{loop, quiet};
    MemoryStore store;
    FakeRoomLink* link = nullptr;
    // The factory runs on each connect. The connection owns the new link, and link keeps a pointer
    // to the newest one, staying null until the first OnConnect.
    CRoomConnection room_{host, session,
                          [this](RoomLinkObserver& observer) {
                              auto made = std::make_unique<FakeRoomLink>(host.calls, observer);
                              link = made.get();
                              return made;
                          },
                          store};
    // The snapshot the fake service returns with Join and Read answers.
    RoomSnapshot room;
};

TEST_F(RoomConnectionTest, ConnectByReadShowsTheRoomWithTheCableTexts) {
    room_.OnConnect(kAddress);
    // An exchange counts as pending from the connect until the read is answered.
    EXPECT_TRUE(room_.ExchangePending());
    link->observer.OnRoomAnswer(Good(RoomRequest::Join), &room);
    link->observer.OnRoomAnswer(Good(RoomRequest::Read), &room);

    // The join carries the stored token and no pin. The read answer shows the title, copies the
    // block into the session, and reports success. It then refreshes the panel and shows 0
    // unconfirmed and 1 unstored.
    EXPECT_EQ(host.calls, (Calls{"join " + std::string(kAddress) + " token=tok pin=", "mode?",
                                 "read", "room K1 大包", "green " + std::string(texts::kReadOk),
                                 "refresh", "holdings 0/1"}));
    EXPECT_EQ(session.Block()[kVolumeOffset], 40);
    EXPECT_TRUE(room_.Connected());
    EXPECT_FALSE(room_.ExchangePending());
}

TEST_F(RoomConnectionTest, ConnectByWriteSendsTheProgramsSet) {
    host.linkMode = 1;
    room_.OnConnect(kAddress);
    link->observer.OnRoomAnswer(Good(RoomRequest::Join), &room);
    // A write answer carries no snapshot, and the connection neither refreshes the panel nor shows
    // holdings.
    link->observer.OnRoomAnswer(Good(RoomRequest::Write), nullptr);
    EXPECT_EQ(host.calls,
              (Calls{"join " + std::string(kAddress) + " token=tok pin=", "mode?", "write",
                     "room K1 大包", "green " + std::string(texts::kWriteOk)}));
    EXPECT_TRUE(room_.Connected());
}

// The service's reason follows the box text after a newline. A failed join leaves before the box.
// A failed read shows the box and red message first and leaves last.
TEST_F(RoomConnectionTest, FailuresShowTheServicesReasonOnTheSecondLine) {
    struct Case {
        const char* name;
        RoomRequest failing;
        std::vector<std::string> tail;
    };
    const std::string reason = "room k1 is offline: no reply";
    const std::vector<Case> cases = {
        {"join",
         RoomRequest::Join,
         {"leave", "box " + std::string(texts::kRoomJoinFailedBox) + "\n" + reason}},
        {"read",
         RoomRequest::Read,
         {"box " + std::string(texts::kReadFailedBox) + "\n" + reason,
          "red " + std::string(texts::kReadFailed), "leave"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        room_.OnConnect(kAddress);
        if (c.failing == RoomRequest::Read) {
            link->observer.OnRoomAnswer(Good(RoomRequest::Join), &room);
        }
        link->observer.OnRoomAnswer(Bad(c.failing, 409, reason), nullptr);
        // Only the tail is compared, because the join and mode lines come before it and differ
        // between the two cases.
        const Calls tail(host.calls.end() - static_cast<long>(c.tail.size()), host.calls.end());
        EXPECT_EQ(tail, c.tail);
        EXPECT_FALSE(room_.Active());
    }
}

TEST_F(RoomConnectionTest, NoTokenAsksForALoginAndKeepsTheNewToken) {
    store.entries.clear();
    host.login = ConnectionHost::Login{"tech", "pw"};
    room_.OnConnect(kAddress);
    // With no stored token, the join's 401 asks for a login for the origin. The token answer is
    // stored, and the join is sent again with it.
    link->observer.OnRoomAnswer(Bad(RoomRequest::Join, 401, "log in first"), nullptr);
    RoomAnswer token = Good(RoomRequest::Login);
    token.token = "mvt_new";
    link->observer.OnRoomAnswer(token, nullptr);

    EXPECT_EQ(host.calls, (Calls{"join " + std::string(kAddress) + " token= pin=",
                                 "login? " + std::string(kOrigin), "login tech:pw",
                                 "join " + std::string(kAddress) + " token=mvt_new pin="}));
    EXPECT_EQ(store.entries[kOrigin].token, "mvt_new");

    // A wrong password asks again with the service's words; cancelling leaves.
    host.calls.clear();
    room_.OnConnect(kAddress); // ignored: the join is still under way
    // The second 401 shows the service's words in the login question. host.login is already empty,
    // so the ask is cancelled and the link is left.
    link->observer.OnRoomAnswer(Bad(RoomRequest::Join, 401, "token revoked"), nullptr);
    EXPECT_EQ(host.calls, (Calls{"login? " + std::string(kOrigin) + " (token revoked)", "leave"}));
    EXPECT_FALSE(room_.Active());
}

TEST_F(RoomConnectionTest, AnUntrustedCertificateIsPinnedOnceAccepted) {
    const std::string fp = "AB:CD";
    // Status 0 together with a fingerprint plays a certificate the link would not trust.
    RoomAnswer untrusted = Bad(RoomRequest::Join, 0, "certificate not trusted");
    untrusted.untrustedFingerprint = fp;

    room_.OnConnect(kAddress);
    // The host refuses the certificate: the link is left and no fingerprint is stored.
    link->observer.OnRoomAnswer(untrusted, nullptr);
    EXPECT_EQ(host.calls.back(), "leave");
    EXPECT_EQ(store.entries[kOrigin].fingerprint, "");

    host.calls.clear();
    host.acceptCertificate = true;
    room_.OnConnect(kAddress);
    link->observer.OnRoomAnswer(untrusted, nullptr);
    // Once accepted, the fingerprint is stored beside the kept token, and the join is repeated
    // pinned to it.
    EXPECT_EQ(host.calls, (Calls{"join " + std::string(kAddress) + " token=tok pin=",
                                 "accept? " + std::string(kOrigin) + " " + fp,
                                 "join " + std::string(kAddress) + " token=tok pin=" + fp}));
    EXPECT_EQ(store.entries[kOrigin].fingerprint, fp);
    EXPECT_EQ(store.entries[kOrigin].token, "tok");

    // Pinned: the next connect joins with the pin and asks nothing.
    link->observer.OnRoomAnswer(Good(RoomRequest::Join), &room);
    link->observer.OnRoomAnswer(Good(RoomRequest::Read), &room);
    room_.OnDisconnect();
    host.calls.clear();
    room_.OnConnect(kAddress);
    EXPECT_EQ(host.calls, (Calls{"join " + std::string(kAddress) + " token=tok pin=" + fp}));
}

// Each panel change goes out at once as a live request with ids 1 and 2, without waiting for
// answers.
TEST_F(RoomConnectionTest, PanelChangesGoLiveAndARefusalPutsThePanelBack) {
    ConnectByRead();
    PanelSetsVolume(50);
    PanelSetsVolume(51);
    EXPECT_EQ(host.calls, (Calls{"live " + std::to_string(kVolumeOffset) + "=50",
                                 "live " + std::to_string(kVolumeOffset) + "=51"}));
    host.calls.clear();

    // The first is answered; the second refused: the panel shows the device's value.
    link->observer.OnLiveAnswer(1, true, "");
    link->observer.OnLiveAnswer(2, false, "staff may not set micVolume above -10 dB");
    // After the refusal the block holds 40, the room's last reported value, rather than 50 or 51.
    // The accepted answer shows green and a refresh. The refusal shows a box with the reason, then
    // a red message.
    EXPECT_EQ(session.Block()[kVolumeOffset], 40);
    EXPECT_EQ(host.calls, (Calls{"green " + std::string(texts::kLiveOk), "refresh",
                                 "box " + std::string(texts::kLiveBadBox) +
                                     "\nstaff may not set micVolume above -10 dB",
                                 "red " + std::string(texts::kLiveBad)}));
}

// A change from another user ("staff1") is written into the session block and shown with a refresh
// and new holdings.
TEST_F(RoomConnectionTest, OthersChangesAppearUnlessThePanelsOwnIsOnItsWay) {
    ConnectByRead();
    RoomChange change{kVolumeOffset, 33, true, false, "staff1"};
    link->observer.OnRoomChange(change);
    EXPECT_EQ(session.Block()[kVolumeOffset], 33);
    EXPECT_EQ(host.calls, (Calls{"refresh", "holdings 0/1"}));

    // With the panel's own 60 still unanswered, the change to 34 from elsewhere does not overwrite
    // the block. Only the holdings are shown again.
    PanelSetsVolume(60);
    host.calls.clear();
    change.raw = 34;
    link->observer.OnRoomChange(change);
    EXPECT_EQ(session.Block()[kVolumeOffset], 60);
    EXPECT_EQ(host.calls, (Calls{"holdings 0/1"}));

    // The device never took the panel's change: the panel shows what it holds.
    link->observer.OnLiveAnswer(link->lastId, false, "no reply");
    // The refusal puts in 34, the room's latest value, rather than the 40 from the read.
    EXPECT_EQ(session.Block()[kVolumeOffset], 34);
}

TEST_F(RoomConnectionTest, ALostServiceIsReportedOnceAndTheNextConnectJoinsAgain) {
    ConnectByRead();
    // The second loss report adds nothing to the transcript. The first leaves, shows the port
    // offline, shows empty holdings, and shows the link box with the reason.
    link->observer.OnRoomLost("connection reset by peer");
    link->observer.OnRoomLost("connection reset by peer");
    EXPECT_EQ(
        host.calls,
        (Calls{"leave", "offline", "holdings -1/-1", "red " + std::string(texts::kClosed),
               "link box " + std::string(texts::kRoomLostBox) + "\nconnection reset by peer"}));
    EXPECT_FALSE(room_.Connected());
    // Live changes now stay with the (closed) session: nothing goes out.
    host.calls.clear();
    PanelSetsVolume(20);
    EXPECT_TRUE(host.calls.empty());

    // Reconnecting starts a fresh join with the stored token.
    room_.OnConnect(kAddress);
    EXPECT_EQ(host.calls, (Calls{"join " + std::string(kAddress) + " token=tok pin="}));
}

TEST_F(RoomConnectionTest, DisconnectLeavesTheRoomAfterAskingAboutUnstoredChanges) {
    ConnectByRead();
    // With StoreFirst, the window is asked with 1 unstored change, and a store is sent. Leaving
    // waits for the store's answer.
    host.leave = ConnectionHost::LeaveAnswer::StoreFirst;
    room_.OnDisconnect();
    EXPECT_EQ(host.calls, (Calls{"store first? 1", "store"}));
    host.calls.clear();
    // The holdings update marks the volume byte stored, giving 0/0. The store answer then reports
    // success and runs the same leave sequence as a lost room.
    link->observer.OnRoomHoldings({RoomChange{kVolumeOffset, 0, true, true, ""}});
    link->observer.OnRoomAnswer(Good(RoomRequest::Store), nullptr);
    EXPECT_EQ(host.calls,
              (Calls{"holdings 0/0", "green " + std::string(texts::kWriteOk), "leave", "offline",
                     "holdings -1/-1", "red " + std::string(texts::kClosed)}));
    EXPECT_FALSE(room_.Active());
}

} // namespace
} // namespace melvaro
