#include "melvarod/history.h"

#include <gtest/gtest.h>

#include "device/parameter_names.h"
#include "melvarod/room.h"
#include "room_fakes.h"

namespace melvaro::venue {
namespace {

ParameterBlock Defaults() {
    ParameterBlock block;
    ResetParameters(block);
    return block;
}

ParameterBlock With(ParameterBlock block, const char* name, std::uint8_t byte) {
    block[*OffsetOfName(name)] = byte;
    return block;
}

std::unique_ptr<Database> MemoryDb() {
    std::string error;
    auto db = Database::Open(":memory:", error);
    EXPECT_TRUE(db) << error;
    return db;
}

std::string Listed(SetHistory& history, const std::string& room, std::size_t limit = 100) {
    std::string text;
    for (const SetVersion& v : history.List(room, limit)) {
        text += (text.empty() ? "" : " ") + std::to_string(v.id) + ":" +
                std::string(SetCauseName(v.cause)) + (v.stored ? "*" : "");
    }
    return text;
}

TEST(SetHistory, KeepsOneVersionPerDistinctSetInARowWithWhatTheDeviceStored) {
    auto db = MemoryDb();
    std::string error;
    auto history = SetHistory::Open(*db, error);
    ASSERT_TRUE(history) << error;
    const ParameterBlock a = Defaults();
    const ParameterBlock b = With(a, "micVolume", 10);

    EXPECT_EQ(history->Keep("r1", a, "", SetCause::Read), 1);
    EXPECT_EQ(history->Keep("r1", a, "ann", SetCause::Read), 1); // the same set again
    EXPECT_EQ(history->Keep("r2", a, "", SetCause::Read), 2);    // another room
    EXPECT_EQ(history->Keep("r1", b, "ann", SetCause::Write), 3);
    EXPECT_FALSE(history->LastStored("r1"));
    // A store of the newest set marks it rather than repeating it.
    EXPECT_EQ(history->Keep("r1", b, "ann", SetCause::Store, true), 3);
    EXPECT_EQ(history->Keep("r1", a, "bob", SetCause::Scene), 4);
    // Back to what the device stored: it holds that set in its memory.
    EXPECT_EQ(history->Keep("r1", b, "", SetCause::Read), 5);

    EXPECT_EQ(Listed(*history, "r1"), "5:read* 4:scene 3:write* 1:read");
    EXPECT_EQ(Listed(*history, "r1", 2), "5:read* 4:scene");
    EXPECT_EQ(history->LastStored("r1")->id, 5);
    const auto found = history->Find("r1", 4);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->block, a);
    EXPECT_EQ(found->user, "bob");
    EXPECT_EQ(found->time.size(), 20u) << found->time; // 2026-12-13T15:30:00Z
    EXPECT_FALSE(history->Find("r2", 4)) << "a version belongs to its room";
}

// A room with the venue's memory, on a line the test answers as the device.
class RoomMemoryTest : public ::testing::Test {
protected:
    RoomMemoryTest() : db_(MemoryDb()) {
        std::string error;
        history_ = SetHistory::Open(*db_, error);
        room_.Remember(history_.get());
    }

    struct DriftRecorder final : RoomObserver {
        int told = 0;
        void StateChanged(const Room&) override {}
        void Changed(const Room&, std::size_t, std::uint8_t, const Actor&, ChangeCause) override {}
        void HoldingsChanged(const Room&, const std::vector<std::size_t>&) override {}
        void DriftChanged(const Room&) override { ++told; }
    };

    // Opens the line and answers the read at connect with `block`.
    void ConnectHolding(const ParameterBlock& block) {
        room_.Start();
        loop_.RunPosted();
        ASSERT_EQ(line_.written.back().second, "{read}");
        Answer(ReadOf(block));
        ASSERT_EQ(room_.State(), RoomState::Online);
        loop_.Advance(20);
    }
    void Reconnect(const ParameterBlock& block) {
        room_.Session().OnPortLost();
        loop_.Advance(1000);
        ASSERT_EQ(line_.written.back().second, "{read}");
        Answer(ReadOf(block));
        ASSERT_EQ(room_.State(), RoomState::Online);
        loop_.Advance(20);
    }
    static std::string ReadOf(const ParameterBlock& block) {
        std::string reply = "{read";
        reply.append(reinterpret_cast<const char*>(block.Bytes().data()), ParameterBlock::kSize);
        return reply + "}";
    }
    void Answer(const std::string& text) { room_.Session().OnBytes(text); }
    void Echo() { Answer(line_.written.back().second); }
    // A bulk request answered as the device does; its status.
    int Store() {
        int status = 0;
        room_.Bulk(BulkKind::Store, std::nullopt, {"tech", ""},
                   [&](const RoomOutcome& o) { status = o.status; });
        loop_.RunPosted();
        Echo();
        loop_.Advance(20);
        return status;
    }
    void Set(const char* name, std::uint8_t byte) {
        room_.Live({{*OffsetOfName(name), byte}}, {"ann", ""}, [](const RoomOutcome&) {});
        loop_.RunPosted();
        Echo();
        loop_.Advance(20);
    }
    std::vector<std::string> DriftNames() {
        std::vector<std::string> names;
        if (const auto drift = room_.CurrentDrift()) {
            for (const std::size_t offset : drift->offsets) {
                names.push_back(ParameterName(offset));
            }
        }
        return names;
    }

    std::unique_ptr<Database> db_;
    std::unique_ptr<SetHistory> history_;
    ManualLoop loop_;
    Line line_;
    DriftRecorder recorder_;
    Room room_{{"r1", "Room 1", "/dev/ttyUSB7"}, loop_, recorder_, [this] {
                   return std::make_unique<FakeLink>(loop_, line_);
               }};
};

// A fresh venue knows no stored set: the first read is taken as the one
// the device stored, and is the baseline a later connect is compared with.
TEST_F(RoomMemoryTest, AFreshVenueTakesTheFirstReadAsStored) {
    ConnectHolding(Defaults());
    EXPECT_EQ(room_.CurrentHoldings().Unstored(), 0);
    EXPECT_FALSE(room_.CurrentDrift());
    EXPECT_EQ(Listed(*history_, "r1"), "1:read*");
}

// Changes never stored are not stored after a reconnect, even though the
// device answers the read with them; the device's drift names them until it
// holds its stored set again.
TEST_F(RoomMemoryTest, AfterAReconnectOnlyWhatWasStoredThroughTheServiceCountsAsStored) {
    ConnectHolding(Defaults());
    Set("micVolume", 70);
    ASSERT_EQ(Store(), 200);
    Set("keyShift", 3); // live, never stored
    const ParameterBlock stored = With(Defaults(), "micVolume", 70);
    const ParameterBlock held = With(stored, "keyShift", 3);

    Reconnect(held);
    const Holdings holdings = room_.CurrentHoldings();
    EXPECT_EQ(holdings.Unstored(), 1);
    EXPECT_TRUE(holdings.unstored[*OffsetOfName("keyShift")]);
    ASSERT_TRUE(room_.CurrentDrift());
    EXPECT_EQ(room_.CurrentDrift()->version, history_->LastStored("r1")->id);
    EXPECT_EQ(DriftNames(), std::vector<std::string>{"keyShift"});
    EXPECT_EQ(recorder_.told, 1);

    // Back to the stored value: the device holds its stored set again.
    Set("keyShift", stored[*OffsetOfName("keyShift")]);
    EXPECT_FALSE(room_.CurrentDrift());
    EXPECT_EQ(room_.CurrentHoldings().Unstored(), 0);
    EXPECT_EQ(recorder_.told, 2);
}

// What a room stored is known to a room made afresh on the same memory (a
// restarted service), and a restore writes it and stores it again.
TEST_F(RoomMemoryTest, ARestartedServiceFindsTheDriftAndARestoreEndsIt) {
    ConnectHolding(Defaults());
    Set("micVolume", 70);
    ASSERT_EQ(Store(), 200);
    const std::int64_t storedVersion = history_->LastStored("r1")->id;

    Line line;
    DriftRecorder recorder;
    Room again({"r1", "Room 1", "/dev/ttyUSB7"}, loop_, recorder,
               [&] { return std::make_unique<FakeLink>(loop_, line); });
    again.Remember(history_.get());
    again.Start();
    loop_.RunPosted();
    // Someone changed the device at its panel and stored it there.
    again.Session().OnBytes(ReadOf(With(Defaults(), "musicVolume", 5)));
    loop_.Advance(20);
    ASSERT_EQ(again.State(), RoomState::Online);
    ASSERT_TRUE(again.CurrentDrift());
    EXPECT_EQ(again.CurrentDrift()->version, storedVersion);
    EXPECT_EQ(again.CurrentDrift()->offsets.size(), 2u); // micVolume and musicVolume
    EXPECT_EQ(again.CurrentHoldings().Unstored(), 2);

    int status = 0;
    again.Restore(history_->Find("r1", storedVersion)->block, {"tech", ""},
                  [&](const RoomOutcome& o) { status = o.status; });
    loop_.RunPosted();
    ASSERT_EQ(line.written.back().second.substr(0, 5), "{writ");
    again.Session().OnBytes(line.written.back().second);
    loop_.RunPosted();
    EXPECT_EQ(status, 0) << "done only after the store";
    ASSERT_EQ(line.written.back().second, "{save}");
    again.Session().OnBytes("{save}");
    loop_.RunPosted();
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(again.CurrentDrift());
    EXPECT_EQ(again.CurrentHoldings().Unstored(), 0);
    EXPECT_EQ(Listed(*history_, "r1", 2), "4:restore* 3:read");
}

} // namespace
} // namespace melvaro::venue
