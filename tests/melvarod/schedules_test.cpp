// Scenes and quiet-hours schedules on their own: what they take, what they
// keep across a restart, and when a window is open and what it refuses.

#include "melvarod/schedules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "fresh_dir.h"
#include "melvarod/database.h"
#include "melvarod/scenes.h"
#include "sets/parameter_json.h"

namespace melvaro::venue {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Turns a reading such as "-30 dB" into the byte that the named parameter's field stores for it.
// Both lookups are dereferenced unchecked, so the name must exist and the reading must parse.
std::uint8_t Byte(const std::string& name, const std::string& reading) {
    return *ParseReading(FieldAtOffset(*OffsetOfName(name)).field, reading).byte;
}

// Seconds since the epoch of a UTC date and time. sys_days gives the days since 1970, the hours
// and minutes are added, and dividing by one second gives a plain count.
std::int64_t At(year_month_day date, int hour, int minute) {
    return (sys_days(date).time_since_epoch() + hours(hour) + minutes(minute)) / seconds(1);
}

// The room check that both Put functions are given: only rooms "a" and "b" exist, so the cases
// naming "c" or "x" fail on it.
const auto kKnown = [](std::string_view room) { return room == "a" || room == "b"; };

// A scene is put, the database is closed and reopened, and the scene is read back in its canonical
// form. Duplicate rooms are dropped and first order is kept ("b","a","b" gives "b","a"), parameter
// names get their proper case, and a bare number becomes a reading with its unit.
TEST(Scenes, AreKeptInTheirCanonicalFormAcrossARestart) {
    const std::string path = (test::FreshDir("scenes-kept") / "venue.db").string();
    std::string error;
    {
        // The inner block destroys this database before the file is opened again, so the second
        // open sees only what was written to disk.
        auto db = Database::Open(path, error);
        ASSERT_TRUE(db) << error;
        Scenes scenes(*db);
        ASSERT_TRUE(scenes.Prepare(error)) << error;
        // Put answers 0 when it takes the scene and 400 when it refuses it.
        ASSERT_EQ(scenes.Put("late",
                             json::parse(R"({"title":"Late night","rooms":["b","a","b"],)"
                                         R"("values":{"MUSICVOLUME":-30,"micVolume":"-10dB"},)"
                                         R"("staff":true})"),
                             kKnown, error),
                  0)
            << error;
    }
    auto db = Database::Open(path, error);
    ASSERT_TRUE(db) << error;
    Scenes scenes(*db);
    ASSERT_TRUE(scenes.Prepare(error)) << error;
    const Scene* late = scenes.Find("late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(JsonText(Scenes::ToJson(*late)),
              R"({"name":"late","title":"Late night","rooms":["b","a"],)"
              R"("values":{"musicVolume":"-30 dB","micVolume":"-10 dB"},"staff":true})");
    // Values are kept as offset and byte pairs, with musicVolume first here. The bare -30 and the
    // reading "-30 dB" must come to the same byte.
    EXPECT_EQ(late->values[0],
              std::make_pair(*OffsetOfName("musicVolume"), Byte("musicVolume", "-30 dB")));
    std::string removed;
    ASSERT_TRUE(scenes.Remove("late", removed)) << removed;
    // A fresh Scenes on the same database shows that Remove deleted the row and did not just
    // forget it in memory.
    Scenes again(*db);
    ASSERT_TRUE(again.Prepare(error));
    EXPECT_TRUE(again.All().empty());
}

TEST(Scenes, RefuseWhatCannotBeRecalled) {
    std::string error;
    auto db = Database::Open(":memory:", error);
    Scenes scenes(*db);
    ASSERT_TRUE(scenes.Prepare(error));
    // Each body is refused with 400, and the error must contain the given piece. The first case is
    // refused for its name, which holds a space.
    const struct {
        const char* name;
        const char* body;
        const char* error; // a piece of it
    } cases[] = {
        {"a b", R"({"rooms":"*","values":{"micVolume":"-10 dB"}})", "name"},
        {"x", R"([])", "send {"},
        {"x", R"({"values":{"micVolume":"-10 dB"}})", "rooms must be"},
        {"x", R"({"rooms":[],"values":{"micVolume":"-10 dB"}})", "rooms must be"},
        {"x", R"({"rooms":["c"],"values":{"micVolume":"-10 dB"}})", "no room 'c'"},
        {"x", R"({"rooms":"*"})", "needs \"values\""},
        {"x", R"({"rooms":"*","values":{}})", "values: send an object"},
        {"x", R"({"rooms":"*","values":{"micVolme":"-10 dB"}})", "did you mean micVolume"},
        {"x", R"({"rooms":"*","values":{"micVolume":"+10 dB"}})", "micVolume"},
        {"x", R"({"rooms":"*","values":{"micVolume":"-10 dB"},"staff":1})", "staff must be"},
        {"x", R"({"rooms":"*","values":{"micVolume":"-10 dB"},"title":2})", "title must be"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scenes.Put(c.name, json::parse(c.body), kKnown, error), 400) << c.body;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.body << ": " << error;
    }
    // No refused Put may leave a scene behind.
    EXPECT_TRUE(scenes.All().empty());
}

class QuietHours : public ::testing::Test {
protected:
    // db_ is declared after error_ and before schedules_, so each exists before the next member's
    // initializer uses it. Reordering the fields would break this.
    QuietHours() : db_(Database::Open(":memory:", error_)), schedules_(*db_) {
        EXPECT_TRUE(schedules_.Prepare(error_)) << error_;
    }
    void Put(const std::string& name, const std::string& body) {
        ASSERT_EQ(schedules_.Put(name, json::parse(body), kKnown, {}, error_), 0) << error_;
    }
    // Days are numbered 1000 plus the weekday, so days in one test week differ by their weekdays.
    // Weekday 0 is Monday, and the minute counts from midnight, so 23:30 gives 1410.
    static LocalTime Local(int weekday, int hour, int minute) {
        return {1000 + weekday, weekday, hour * 60 + minute};
    }

    std::string error_;
    std::unique_ptr<Database> db_;
    Schedules schedules_;
};

// Start times are inclusive and end times exclusive. "fri" opens Friday (weekday 4) at 23:00 and
// stays open until Saturday 08:00, reported as opened the day before. It is not open on Friday at
// 07:00 or Thursday at 23:30, since only Friday is listed. "noon" has no days, so it opens every
// day.
TEST_F(QuietHours, AWindowPastMidnightBelongsToTheDayItStarts) {
    Put("fri", R"({"rooms":"*","days":["fri"],"from":"23:00","to":"08:00",)"
               R"("limits":{"musicVolume":["-60 dB","-20 dB"]}})");
    Put("noon", R"({"rooms":"*","from":"12:00","to":"14:30",)"
                R"("limits":{"musicVolume":["-60 dB","-20 dB"]}})");
    const struct {
        int weekday, hour, minute;
        const char* open; // the schedules open, "-": none
        int openedOn;     // of the first, as days after the local day
    } cases[] = {
        {4, 22, 59, "-", 0},   {4, 23, 0, "fri", 0},   {5, 2, 0, "fri", -1}, {5, 7, 59, "fri", -1},
        {5, 8, 0, "-", 0},     {5, 23, 30, "-", 0},    {3, 23, 30, "-", 0},  {4, 7, 0, "-", 0},
        {6, 12, 0, "noon", 0}, {0, 14, 29, "noon", 0}, {0, 14, 30, "-", 0},  {2, 11, 59, "-", 0},
    };
    for (const auto& c : cases) {
        const LocalTime now = Local(c.weekday, c.hour, c.minute);
        // OpenAt lists the schedules whose window holds `now`. Each entry carries the local day
        // that its window opened on.
        const auto open = schedules_.OpenAt(now);
        std::string names;
        for (const OpenWindow& window : open) {
            names += (names.empty() ? "" : ",") + window.schedule->name;
        }
        EXPECT_EQ(names.empty() ? "-" : names, c.open)
            << c.weekday << ' ' << c.hour << ':' << c.minute;
        if (!open.empty()) {
            EXPECT_EQ(open.front().openedOn, now.day + c.openedOn);
        }
    }
}

// The bounds are given high first, and are still read as a range from -60 to -20 dB. The refusal
// names whichever bound was crossed and the time the window closes.
TEST_F(QuietHours, RefuseAndBringBackOnlyWhatIsBeyondTheirLimitsInTheirRooms) {
    Put("night", R"({"rooms":["a"],"from":"23:00","to":"08:00",)"
                 R"("limits":{"musicVolume":["-20 dB","-60 dB"],"keyShift":["b2","#2"]}})");
    const std::size_t music = *OffsetOfName("musicVolume");
    const std::size_t key = *OffsetOfName("keyShift");
    const LocalTime inside = Local(1, 1, 0);
    const struct {
        std::size_t offset;
        std::uint8_t byte;
        const char* refusal; // "": taken
    } cases[] = {
        {music, Byte("musicVolume", "-10 dB"),
         "quiet hours: musicVolume at most -20 dB until 08:00"},
        {music, Byte("musicVolume", "-70 dB"),
         "quiet hours: musicVolume at least -60 dB until 08:00"},
        {music, Byte("musicVolume", "-20 dB"), ""},
        {music, Byte("musicVolume", "-60 dB"), ""},
        // The key shift is shown b4 ... b1, RST, #1 ... #4, whatever its bytes.
        {key, Byte("keyShift", "b1"), ""},
        {key, Byte("keyShift", "b3"), "quiet hours: keyShift at least b2 until 08:00"},
        {key, Byte("keyShift", "#3"), "quiet hours: keyShift at most #2 until 08:00"},
        {*OffsetOfName("micVolume"), 0, ""},
    };
    for (const auto& c : cases) {
        // A refusal applies only in the schedule's rooms and inside its window. Room "b" is never
        // refused, and neither is 08:00, where the window has just closed.
        const auto refusal = schedules_.Refusal("a", {{c.offset, c.byte}}, inside);
        EXPECT_EQ(refusal.value_or(""), c.refusal) << ParameterName(c.offset) << ' ' << int(c.byte);
        EXPECT_FALSE(schedules_.Refusal("b", {{c.offset, c.byte}}, inside));
        EXPECT_FALSE(schedules_.Refusal("a", {{c.offset, c.byte}}, Local(1, 8, 0)));
    }

    // Quieting moves each out-of-range value in the block to its nearest bound: -5 dB goes to -20
    // dB, and b4 goes to b2. micVolume has no limit and is left untouched.
    ParameterBlock block{};
    block[music] = Byte("musicVolume", "-5 dB");
    block[key] = Byte("keyShift", "b4");
    block[*OffsetOfName("micVolume")] = Byte("micVolume", "0 dB");
    const Changes quieter = schedules_.Quieting("a", block, inside);
    ASSERT_EQ(quieter.size(), 2u);
    EXPECT_EQ(quieter[0], std::make_pair(music, Byte("musicVolume", "-20 dB")));
    EXPECT_EQ(quieter[1], std::make_pair(key, Byte("keyShift", "b2")));
    // An empty result outside the schedule's rooms or its window means there is nothing to send.
    EXPECT_TRUE(schedules_.Quieting("b", block, inside).empty());
    EXPECT_TRUE(schedules_.Quieting("a", block, Local(1, 12, 0)).empty());
}

// No scene exists for this Put, since the scene check always answers false, so "scene":"late" is
// refused. The remaining cases check the limits, rooms, days and the HH:MM times. A start equal to
// its end is refused.
TEST_F(QuietHours, RefuseWhatTheyCannotKeep) {
    const std::string limits = R"("limits":{"musicVolume":["-60 dB","-20 dB"]})";
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"rooms":"*","from":"23:00","to":"08:00"})", "limits must"},
        {R"({"rooms":"*","from":"23:00","to":"08:00","limits":{"musicVolume":["-60 dB"]}})",
         "limits must"},
        {R"({"rooms":"*","from":"23:00","to":"08:00","limits":{"musicVolume":["-60 dB","+5 dB"]}})",
         "limits: musicVolume"},
        {R"({"rooms":"*","from":"23:00","to":"08:00","limits":{"musicVolume":["#200","#201"]}})",
         "takes two readings"},
        {R"({"rooms":["x"],"from":"23:00","to":"08:00","limits":{"musicVolume":["-60 dB","-20 dB"]}})",
         "no room 'x'"},
        {R"({"rooms":"*","from":"23:00","to":"08:00","days":["mon","sonday"],)"
         R"("limits":{"musicVolume":["-60 dB","-20 dB"]}})",
         "days must"},
        {R"({"rooms":"*","from":"23:60","to":"08:00","limits":{"musicVolume":["-60 dB","-20 dB"]}})",
         "HH:MM"},
        {R"({"rooms":"*","from":"8:00","to":"09:00","limits":{"musicVolume":["-60 dB","-20 dB"]}})",
         "HH:MM"},
        {R"({"rooms":"*","from":"08:00","to":"08:00","limits":{"musicVolume":["-60 dB","-20 dB"]}})",
         "must differ"},
        {R"({"rooms":"*","from":"23:00","to":"08:00","scene":"late",)"
         R"("limits":{"musicVolume":["-60 dB","-20 dB"]}})",
         "no scene 'late'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            schedules_.Put(
                "n", json::parse(c.body), kKnown, [](std::string_view) { return false; }, error_),
            400)
            << c.body;
        EXPECT_NE(error_.find(c.error), std::string::npos) << c.body << ": " << error_;
    }
    // The refused bodies stored nothing.
    EXPECT_TRUE(schedules_.All().empty());
    // Written out as they are taken back.
    Put("late", R"({"rooms":"*","days":["SAT","fri"],"from":"20:00","to":"24:00",)" + limits + "}");
    EXPECT_EQ(JsonText(Schedules::ToJson(*schedules_.Find("late"))),
              R"({"name":"late","rooms":"*","days":["fri","sat"],"from":"20:00","to":"00:00",)"
              R"("limits":{"musicVolume":["-60 dB","-20 dB"]}})");
    EXPECT_EQ(schedules_.OpenAt(Local(5, 23, 59)).size(), 1u);
    EXPECT_EQ(schedules_.OpenAt(Local(6, 0, 0)).size(), 0u);
}

// LocalTimeAt turns epoch seconds and a zone name into the local day number, weekday and minute of
// the day. Monday 23:30 UTC is 08:30 Tuesday in Tokyo (+9), 18:30 Monday in New York (-5), and
// 00:30 Tuesday in winter Berlin (+1). At noon UTC on 1 July, Berlin (+2) reads 14:00 on a
// Wednesday, 166 days before Monday 14 December.
TEST(LocalTimes, FollowTheZoneNamed) {
    const std::int64_t winter = At(2026y / 12 / 14, 23, 30); // a Monday
    const std::int64_t summer = At(2026y / 7 / 1, 12, 0);    // a Wednesday
    const std::int64_t monday = sys_days(2026y / 12 / 14).time_since_epoch() / days(1);
    const struct {
        std::int64_t at;
        const char* zone;
        std::int64_t day;
        int weekday, minute;
    } cases[] = {
        {winter, "UTC", monday, 0, 23 * 60 + 30},
        {winter, "Asia/Tokyo", monday + 1, 1, 8 * 60 + 30},
        {winter, "America/New_York", monday, 0, 18 * 60 + 30},
        {summer, "Europe/Berlin", monday - 166, 2, 14 * 60},
        {winter, "Europe/Berlin", monday + 1, 1, 30},
    };
    for (const auto& c : cases) {
        const LocalTime local = LocalTimeAt(c.at, c.zone);
        EXPECT_EQ(local.day, c.day) << c.zone;
        EXPECT_EQ(local.weekday, c.weekday) << c.zone;
        EXPECT_EQ(local.minute, c.minute) << c.zone;
    }
    // The result is not checked: the call only has to return.
    LocalTimeAt(0, "");
}

} // namespace
} // namespace melvaro::venue
