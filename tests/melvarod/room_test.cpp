#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "device/parameter_names.h"
#include "device/protocol.h"
#include "melvarod/room.h"
#include "room_fakes.h"

namespace melvaro::venue {
namespace {} // namespace

std::string ReadReply() {
    ParameterBlock block;
    ResetParameters(block);
    std::string reply = "{read";
    reply.append(reinterpret_cast<const char*>(block.Bytes().data()), ParameterBlock::kSize);
    return reply + "}";
}

namespace {

class RoomTest : public ::testing::Test {
protected:
    explicit RoomTest(const std::string& port = "/dev/ttyUSB7")
        : room_({"r1", "Room 1", port}, loop_, recorder_,
                [this] { return std::make_unique<FakeLink>(loop_, line_); }) {}

    void BringOnline() {
        room_.Start();
        loop_.RunPosted();
        ASSERT_EQ(line_.written.back().second, "{read}");
        Answer(ReadReply());
        ASSERT_EQ(room_.State(), RoomState::Online);
        loop_.Advance(20);
    }
    void Answer(const std::string& text) { room_.Session().OnBytes(text); }
    // Answers the last text as the device does: with the text itself.
    void Echo() { Answer(line_.written.back().second); }

    ManualLoop loop_;
    Line line_;
    Recorder recorder_;
    Room room_;
};

TEST_F(RoomTest, AFastDragSendsTheNewestValueLastAndAnswersEveryRequest) {
    BringOnline();
    const std::size_t mic = *OffsetOfName("micVolume");
    std::vector<int> answers;
    const auto drag = [&](std::uint8_t byte) {
        room_.Live({{mic, byte}}, {"ann", "10.0.0.5"},
                   [&answers](const RoomOutcome& outcome) { answers.push_back(outcome.status); });
    };
    drag(90);
    ASSERT_EQ(line_.written.size(), 2u);
    EXPECT_EQ(line_.written.back().second, LiveCommand("{micv", 91));
    // The device has not answered yet: these wait, and only the newest goes.
    drag(80);
    drag(70);
    drag(60);
    EXPECT_EQ(line_.written.size(), 2u);
    loop_.Advance(3);
    Echo();
    EXPECT_EQ(answers, std::vector<int>{200});
    loop_.Advance(6);
    EXPECT_EQ(line_.written.size(), 2u); // the device's pause after the last command
    loop_.Advance(4);
    ASSERT_EQ(line_.written.size(), 3u);
    EXPECT_EQ(line_.written.back().second, LiveCommand("{micv", 61));
    EXPECT_GE(line_.written[2].first - line_.written[1].first, 10);
    // A change while the newest is on the line goes out after it.
    drag(50);
    Echo();
    loop_.Advance(10);
    ASSERT_EQ(line_.written.size(), 4u);
    EXPECT_EQ(line_.written.back().second, LiveCommand("{micv", 51));
    Echo();
    EXPECT_EQ(answers, (std::vector<int>{200, 200, 200, 200, 200}));
    EXPECT_EQ(room_.Block()[mic], 50);
    EXPECT_EQ(recorder_.changes,
              (std::vector<std::string>{"micVolume=90 by ann", "micVolume=60 by ann",
                                        "micVolume=50 by ann"}));
}

TEST_F(RoomTest, ALineThatWillNotOpenIsTriedAgainWithADoublingWait) {
    line_.opens_ok = false;
    room_.Start();
    loop_.Advance(70'000);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < line_.opens.size(); ++i) {
        gaps.push_back(line_.opens[i] - line_.opens[i - 1]);
    }
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000}));
    EXPECT_EQ(room_.State(), RoomState::Offline);
    EXPECT_EQ(room_.Error(), "/dev/ttyUSB7: no such port (No such file or directory)");
    // Back, the next loss starts again at 1 s.
    line_.opens_ok = true;
    loop_.Advance(21'000); // the try at 91 s
    Answer(ReadReply());
    EXPECT_EQ(room_.State(), RoomState::Online);
    room_.Session().OnPortLost();
    EXPECT_EQ(room_.Error(), "/dev/ttyUSB7: the link went away");
    const std::int64_t lostAt = loop_.NowMs();
    loop_.Advance(1000);
    EXPECT_EQ(line_.opens.back(), lostAt + 1000);
}

// ser2net's kickolduser ends our connection when another client connects:
// the room leaves the port to it for the takeover wait, then reads afresh.
// Any other loss keeps the back-off.
TEST(RoomTakeover, ALostNetworkPortIsLeftToItsNewClientForTheTakeoverWait) {
    struct Case {
        const char* port;
        bool online; // lost while online, or during the read at connect
        int takeoverS;
        std::int64_t nextTry;
        const char* error;
    };
    const Case cases[] = {
        {"tcp://board.local:4001", true, 60, 60'000, "taken over by another client"},
        {"rfc2217://[fd00::7]:4002", true, 5, 5'000, "taken over by another client"},
        {"tcp://board.local:4001", true, 0, 1'000, "tcp://board.local:4001: the link went away"},
        {"tcp://board.local:4001", false, 60, 1'000, "tcp://board.local:4001: the link went away"},
        {"/dev/ttyUSB7", true, 60, 1'000, "/dev/ttyUSB7: the link went away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + (c.online ? " online" : " connecting") + " wait " +
                     std::to_string(c.takeoverS));
        ManualLoop loop;
        Line line;
        Recorder recorder;
        Room room({"r1", "Room 1", c.port}, loop, recorder,
                  [&] { return std::make_unique<FakeLink>(loop, line); });
        room.SetTakeoverWait(c.takeoverS);
        room.Start();
        loop.RunPosted();
        if (c.online) {
            room.Session().OnBytes(ReadReply());
            ASSERT_EQ(room.State(), RoomState::Online);
        }
        const std::int64_t lostAt = loop.NowMs();
        room.Session().OnPortLost();
        EXPECT_EQ(room.State(), RoomState::Offline);
        EXPECT_EQ(room.Error(), c.error);
        RoomOutcome refused;
        room.Live({{0, 1}}, {}, [&refused](const RoomOutcome& o) { refused = o; });
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.error, "room r1 is offline: " + std::string(c.error));

        loop.Advance(c.nextTry - 1);
        EXPECT_EQ(line.opens.size(), 1u);
        loop.Advance(1);
        ASSERT_EQ(line.opens.size(), 2u);
        EXPECT_EQ(line.opens.back(), lostAt + c.nextTry);
        // Back, it reads the device afresh: others may have changed it.
        EXPECT_EQ(line.written.back(), std::make_pair(lostAt + c.nextTry, std::string("{read}")));
        EXPECT_EQ(room.Error(), c.error); // until the read brings it back
        loop.Advance(110);
        room.Session().OnBytes(ReadReply());
        EXPECT_EQ(room.State(), RoomState::Online);
        EXPECT_EQ(room.Error(), "");
    }
}

// A reload removes the room: a store on the line, a live change behind it
// and a read waiting its turn are each answered once, by then the venue
// looks at the room (its name) and may even ask it again.
TEST(RoomRemoval, EverythingWaitingOnARemovedRoomIsAnsweredOnce) {
    ManualLoop loop;
    Line line;
    Recorder recorder;
    std::optional<Room> room;
    room.emplace(RoomConfig{"r1", "Room 1", "/dev/ttyUSB7"}, loop, recorder,
                 [&] { return std::make_unique<FakeLink>(loop, line); });
    room->Start();
    loop.RunPosted();
    room->Session().OnBytes(ReadReply());
    ASSERT_EQ(room->State(), RoomState::Online);

    std::vector<std::string> answers;
    const auto record = [&](const std::string& what) {
        return [&answers, &room, what](const RoomOutcome& outcome) {
            answers.push_back(what + " " + std::to_string(outcome.status) + " " + outcome.error);
            RoomOutcome again;
            room->Bulk(BulkKind::Store, std::nullopt, {},
                       [&again](const RoomOutcome& o) { again = o; });
            answers.push_back("again " + room->Config().name + " " + std::to_string(again.status));
        };
    };
    loop.Advance(20);
    room->Live({{*OffsetOfName("keyShift"), 7}}, {}, [](const RoomOutcome&) {});
    room->Bulk(BulkKind::Store, std::nullopt, {}, record("store"));
    room->Session().OnBytes(line.written.back().second);
    loop.RunPosted();
    ASSERT_EQ(line.written.back().second, "{save}");
    room->Live({{*OffsetOfName("micVolume"), 9}, {*OffsetOfName("keyShift"), 3}}, {},
               record("live"));
    room->Bulk(BulkKind::Read, std::nullopt, {}, record("read"));
    answers.clear();

    room.reset();
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"again r1 409", "again r1 409", "again r1 409",
                                                 "live 409 room r1 was removed",
                                                 "read 409 room r1 was removed",
                                                 "store 409 room r1 was removed"}));
    loop.Advance(5000); // the session's timers are gone with it
    EXPECT_EQ(answers.size(), 6u);
}

TEST_F(RoomTest, ASilentDeviceIsOfflineAfterTheReadAndItsRepeatGoUnanswered) {
    room_.Start();
    loop_.Advance(1999);
    EXPECT_EQ(line_.written.size(), 2u); // "{read}" and once more
    EXPECT_EQ(room_.State(), RoomState::Connecting);
    loop_.Advance(1);
    EXPECT_EQ(room_.State(), RoomState::Offline);
    EXPECT_EQ(room_.Error(), "the device does not answer");
    RoomOutcome outcome;
    room_.Live({{0, 1}}, {}, [&](const RoomOutcome& o) { outcome = o; });
    EXPECT_EQ(outcome.status, 409);
    // The next try opens the line afresh and reads again.
    loop_.Advance(1000);
    EXPECT_EQ(line_.opens.size(), 2u);
    EXPECT_EQ(line_.written.back().second, "{read}");
    loop_.Advance(110); // 103 bytes at 9600 baud
    Answer(ReadReply());
    EXPECT_EQ(room_.State(), RoomState::Online);
}

TEST_F(RoomTest, UnansweredLiveCommandsFailAndALostLineFailsWhatWaits) {
    BringOnline();
    std::vector<int> answers;
    const auto record = [&answers](const RoomOutcome& outcome) {
        answers.push_back(outcome.status);
    };
    const std::size_t key = *OffsetOfName("keyShift");
    const std::uint8_t before = room_.Block()[key];
    room_.Live({{key, 7}}, {}, record);
    loop_.Advance(1999); // sent once more after a second
    EXPECT_TRUE(answers.empty());
    loop_.Advance(1);
    EXPECT_EQ(answers, std::vector<int>{504});
    // The room lists what the device is known to hold, and marks it uncertain.
    EXPECT_EQ(room_.Block()[key], before);
    EXPECT_TRUE(room_.CurrentHoldings().unconfirmed[key]);
    room_.Live({{key, 8}}, {}, record);
    room_.Live({{*OffsetOfName("micVolume"), 8}}, {}, record);
    room_.Session().OnPortLost();
    EXPECT_EQ(answers, (std::vector<int>{504, 409, 409}));
    EXPECT_EQ(room_.State(), RoomState::Offline);
    EXPECT_EQ(room_.CurrentHoldings(), Holdings{}); // nothing to tell of an offline room
}

TEST_F(RoomTest, ADeviceThatStopsAnsweringLiveCommandsGoesOffline) {
    BringOnline();
    std::vector<int> answers;
    for (std::uint8_t value : {7, 8}) {
        room_.Live({{*OffsetOfName("keyShift"), value}}, {},
                   [&answers](const RoomOutcome& outcome) { answers.push_back(outcome.status); });
        loop_.Advance(2000);
    }
    EXPECT_EQ(answers, (std::vector<int>{504, 504}));
    EXPECT_EQ(room_.State(), RoomState::Offline);
    EXPECT_EQ(room_.Error(), "the device stopped answering");
}

TEST_F(RoomTest, BulkExchangesWaitForTheLiveAnswerAndHoldLiveChangesBack) {
    BringOnline();
    std::vector<std::string> order;
    room_.Live({{*OffsetOfName("keyShift"), 7}}, {},
               [&](const RoomOutcome&) { order.push_back("live"); });
    room_.Bulk(BulkKind::Store, std::nullopt, {},
               [&](const RoomOutcome& o) { order.push_back("store " + std::to_string(o.status)); });
    room_.Live({{*OffsetOfName("micVolume"), 9}}, {},
               [&](const RoomOutcome&) { order.push_back("live 2"); });
    EXPECT_EQ(line_.written.size(), 2u);
    Echo();
    loop_.RunPosted();
    ASSERT_EQ(line_.written.back().second, "{save}");
    Echo();
    loop_.Advance(10);
    Echo();
    EXPECT_EQ(order, (std::vector<std::string>{"live", "store 200", "live 2"}));
}

// A refusal is the answer to the refused command: the next change of the
// same parameter takes its own answer at once, and nothing goes twice.
TEST_F(RoomTest, AfterARefusalTheNextChangeIsAnsweredAtOnce) {
    BringOnline();
    const std::size_t mic = *OffsetOfName("micVolume");
    std::vector<int> answers;
    const auto set = [&](std::uint8_t byte) {
        room_.Live({{mic, byte}}, {},
                   [&answers](const RoomOutcome& outcome) { answers.push_back(outcome.status); });
    };
    set(70);
    Answer("{err}");
    loop_.Advance(20);
    set(60);
    Echo();
    EXPECT_EQ(answers, (std::vector<int>{502, 200}));
    EXPECT_EQ(room_.Block()[mic], 60);
    loop_.Advance(3000);
    EXPECT_EQ(line_.written.size(), 3u); // the read and one command each
}

// What the clients hear of the device's holdings: a confirmed change is
// unstored until a store, a refused one is unconfirmed and taken back, a
// write that fails leaves the block as the device held it.
TEST_F(RoomTest, TheHoldingsFollowChangesStoresAndFailures) {
    BringOnline();
    EXPECT_EQ(room_.CurrentHoldings(), Holdings{});
    const std::size_t mic = *OffsetOfName("micVolume");
    std::vector<int> answers;
    const auto record = [&answers](const RoomOutcome& outcome) {
        answers.push_back(outcome.status);
    };
    room_.Live({{mic, 70}}, {"ann", ""}, record);
    loop_.RunPosted();
    EXPECT_TRUE(recorder_.holdings.empty()); // the answer tells, not the sending
    Echo();
    loop_.RunPosted();
    EXPECT_EQ(room_.CurrentHoldings().Unstored(), 1);
    EXPECT_TRUE(room_.CurrentHoldings().unstored[mic]);
    EXPECT_TRUE(recorder_.holdings.empty()); // the change carried its flags

    room_.Bulk(BulkKind::Store, std::nullopt, {}, record);
    Echo();
    loop_.RunPosted();
    EXPECT_EQ(recorder_.holdings, std::vector<std::string>{"0 unconfirmed, 0 unstored: micVolume"});

    // The device refuses the change (as melvaro-sim --refuse-once does): it
    // answered, so the request fails as a wrong answer at once and the
    // command is not sent again.
    loop_.Advance(20);
    const std::size_t writes = line_.written.size();
    room_.Live({{mic, 60}}, {"ann", ""}, record);
    Answer("{err}");
    EXPECT_EQ(answers, (std::vector<int>{200, 200, 502}));
    loop_.Advance(2000);
    EXPECT_EQ(line_.written.size(), writes + 1);
    EXPECT_EQ(room_.Block()[mic], 70);
    EXPECT_EQ(recorder_.holdings.back(), "1 unconfirmed, 1 unstored: micVolume?!");
    EXPECT_EQ(room_.State(), RoomState::Online);

    // A good read settles it.
    room_.Bulk(BulkKind::Read, std::nullopt, {}, record);
    loop_.RunPosted();
    Answer(ReadReply());
    loop_.RunPosted();
    EXPECT_EQ(room_.CurrentHoldings().Unconfirmed(), 0);
    EXPECT_EQ(room_.Block()[mic], static_cast<std::uint8_t>(ReadReply()[5 + mic]));

    // A write that goes unanswered: the block stays what the device held.
    ParameterBlock other = room_.Block();
    other[mic] = 10;
    room_.Bulk(BulkKind::Write, other, {"ann", ""}, record);
    loop_.Advance(2000);
    EXPECT_EQ(answers.back(), 504);
    EXPECT_NE(room_.Block()[mic], 10);
}

} // namespace
} // namespace melvaro::venue
