#include <gtest/gtest.h>

#include <map>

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
    RoomTest()
        : room_({"r1", "Room 1", "/dev/ttyUSB7"}, loop_, recorder_,
                [this] { return std::make_unique<FakeChannel>(loop_, line_); }) {}

    void BringOnline() {
        room_.Start();
        loop_.RunPosted();
        ASSERT_EQ(line_.written.back().second, "{read}");
        line_.listener.received(ReadReply());
        ASSERT_EQ(room_.State(), RoomState::Online);
        loop_.Advance(20);
    }
    // Answers the last text as the device does: with the text itself.
    void Echo() { line_.listener.received(line_.written.back().second); }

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
    EXPECT_EQ(line_.written.size(), 2u); // the panel's pause after the last command
    loop_.Advance(10);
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
    EXPECT_EQ(room_.Error(), "/dev/ttyUSB7: no such port");
    // Back, the next loss starts again at 1 s.
    line_.opens_ok = true;
    loop_.Advance(21'000); // the try at 91 s
    line_.listener.received(ReadReply());
    EXPECT_EQ(room_.State(), RoomState::Online);
    line_.listener.lost("/dev/ttyUSB7: the link went away");
    const std::int64_t lostAt = loop_.NowMs();
    loop_.Advance(1000);
    EXPECT_EQ(line_.opens.back(), lostAt + 1000);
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
}

TEST_F(RoomTest, ALiveCommandWithoutAnswerFailsAndALostLineFailsWhatWaits) {
    BringOnline();
    std::vector<int> answers;
    const auto record = [&answers](const RoomOutcome& outcome) {
        answers.push_back(outcome.status);
    };
    room_.Live({{*OffsetOfName("keyShift"), 7}}, {}, record);
    loop_.Advance(500);
    EXPECT_EQ(answers, std::vector<int>{504});
    room_.Live({{*OffsetOfName("keyShift"), 8}}, {}, record);
    room_.Live({{*OffsetOfName("micVolume"), 8}}, {}, record);
    line_.listener.lost("gone");
    EXPECT_EQ(answers, (std::vector<int>{504, 409, 409}));
    EXPECT_EQ(room_.State(), RoomState::Offline);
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
    ASSERT_EQ(line_.written.back().second, "{save}");
    Echo();
    loop_.Advance(10);
    Echo();
    EXPECT_EQ(order, (std::vector<std::string>{"live", "store 200", "live 2"}));
}

} // namespace
} // namespace melvaro::venue
