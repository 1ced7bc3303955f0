// Scenes and quiet hours through the venue's API: a recall into every room
// of a scene, an offline one among them, and a quiet window on a wall clock
// the test sets.

#include <boost/json.hpp>

#include <chrono>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "venue_fixture.h"

namespace melvaro::venue {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Room "a" as the fixture has it, and room "b" whose port never opens.
class VenueScenes : public VenueTest {
protected:
    // Adds a second room "b" whose line refuses to open. The zone is fixed to UTC so the wall
    // times below are read as given.
    VenueScenes() {
        config_.rooms.push_back({"b", "B", "/dev/ttyUSB8"});
        config_.timezone = "UTC";
        offline_.opens_ok = false;
    }
    // Kept out of the constructor so a test can set wall_ first. The clock lambda reads wall_ on
    // each call, so a later SetWall moves the venue's clock without reopening it.
    void OpenVenue() {
        venue_.emplace(config_, loop_, [this](const RoomConfig& room) {
            return std::make_unique<FakeLink>(loop_, room.name == "b" ? offline_ : line_);
        });
        venue_->SetWallClock([this] { return wall_; });
        std::string error;
        ASSERT_TRUE(venue_->Prepare(error)) << error;
        venue_->Start();
        loop_.Advance(10);
    }
    HttpResponse Send(const std::string& method, const std::string& target,
                      const std::string& cookie, const std::string& body = "") {
        return Call(Request(method, target, cookie, body));
    }
    // Looks up the byte of the named parameter in room "a"'s block and turns it into the text a
    // reader sees, such as "-40 dB". The name must be known, because the optional offset is
    // dereferenced.
    std::string Reads(const std::string& name) {
        const std::size_t offset = *OffsetOfName(name);
        return ReadingText(
            ReadingOf(FieldAtOffset(offset).field, venue_->FindRoom("a")->Block()[offset]));
    }
    void SetWall(year_month_day date, int hour, int minute) {
        // Seconds since the epoch: the day's start plus the time of day. For example, 22:59 adds
        // 22 × 3600 + 59 × 60 = 82740 s.
        wall_ = (sys_days(date).time_since_epoch() + hours(hour) + minutes(minute)) / seconds(1);
    }

    Line offline_;
    std::int64_t wall_ = 0;
};

TEST_F(VenueScenes, ARecallReachesEveryOnlineRoomAndNamesTheOfflineOne) {
    OpenVenue();
    const std::string tech = Login("tech"), amy = Login("amy");
    // Below amy's own limit (-30 dB): a scene's values are its technician's.
    ASSERT_EQ(Send("PUT", "/api/scenes/opening", tech,
                   R"({"title":"Opening","rooms":"*","values":{"micVolume":"-40 dB",)"
                   R"("musicVolume":"-30 dB"},"staff":true})")
                  .status,
              200);
    // Covers room "a" only and has no staff flag, so staff may neither list nor recall it.
    ASSERT_EQ(
        Send("PUT", "/api/scenes/tests", tech, R"({"rooms":["a"],"values":{"micVolume":"-10 dB"}})")
            .status,
        200);
    // Staff may not create scenes.
    EXPECT_EQ(Send("PUT", "/api/scenes/x", amy, R"({"rooms":"*","values":{"micVolume":1}})").status,
              403);

    // Amy's list shows only the scene marked "staff": true.
    const json::value staffList = json::parse(Send("GET", "/api/scenes", amy).body);
    ASSERT_EQ(staffList.as_array().size(), 1u) << staffList;
    EXPECT_EQ(staffList.at(0).at("name"), "opening");
    EXPECT_EQ(Send("POST", "/api/scenes/tests/recall", amy).status, 403);

    // The recall answers 200 as a whole and gives each room its own outcome under "rooms".
    const HttpResponse recall = Send("POST", "/api/scenes/opening/recall", amy);
    ASSERT_EQ(recall.status, 200) << recall.body;
    const json::value rooms = json::parse(recall.body).at("rooms");
    EXPECT_EQ(rooms.at("a"), (json::object{{"ok", true}})) << recall.body;
    EXPECT_EQ(rooms.at("b").at("ok"), false);
    // The offline room carries status 409 inside a successful recall.
    EXPECT_EQ(rooms.at("b").at("status"), 409);
    EXPECT_NE(std::string(rooms.at("b").at("error").as_string()).find("room b is offline"),
              std::string::npos)
        << recall.body;
    EXPECT_EQ(Reads("micVolume"), "-40 dB");
    EXPECT_EQ(Reads("musicVolume"), "-30 dB");
    // The audit of room "a" records amy as the one who recalled the scene.
    const std::string audit = Send("GET", "/api/audit?room=a", tech).body;
    EXPECT_NE(audit.find(R"("user":"amy")"), std::string::npos) << audit;

    // Only the rooms asked for, and only rooms of the scene.
    EXPECT_EQ(
        json::parse(Send("POST", "/api/scenes/opening/recall", tech, R"({"rooms":["b"]})").body)
            .at("rooms")
            .as_object()
            .size(),
        1u);
    // Asking for a room the scene does not cover is a 400, not an empty recall.
    EXPECT_EQ(Send("POST", "/api/scenes/tests/recall", tech, R"({"rooms":["b"]})").status, 400);
    EXPECT_EQ(Send("POST", "/api/scenes/none/recall", tech).status, 404);

    // Scenes are the venue's memory: a restart keeps them, a removal ends them.
    EXPECT_EQ(Send("DELETE", "/api/scenes/tests", tech).status, 200);
    EXPECT_EQ(Send("DELETE", "/api/scenes/tests", tech).status, 404);
    venue_.reset();
    OpenVenue();
    // A fresh login is used against the reopened venue.
    const json::value kept = json::parse(Send("GET", "/api/scenes", Login("tech")).body);
    ASSERT_EQ(kept.as_array().size(), 1u) << kept;
    EXPECT_EQ(kept.at(0).at("title"), "Opening");
}

TEST_F(VenueScenes, AQuietWindowOpensRefusesAndFollowsTheClockAndTheZone) {
    // One minute before the 23:00 window opens.
    SetWall(2026y / 12 / 14, 22, 59); // a Monday, UTC
    OpenVenue();
    const std::string tech = Login("tech");
    ASSERT_EQ(Send("PATCH", "/api/rooms/a/parameters", tech, R"({"musicVolume":"-5 dB"})").status,
              200);
    ASSERT_EQ(
        Send("PUT", "/api/scenes/late", tech, R"({"rooms":"*","values":{"micVolume":"-25 dB"}})")
            .status,
        200);
    ASSERT_EQ(Send("PUT", "/api/schedules/night", tech,
                   R"({"rooms":"*","from":"23:00","to":"08:00",)"
                   R"("limits":{"musicVolume":["-60 dB","-20 dB"]},"scene":"late"})")
                  .status,
              200);
    // A scene named by a schedule cannot be removed while that schedule uses it.
    EXPECT_EQ(Send("DELETE", "/api/scenes/late", tech).status, 409);
    loop_.Advance(2000);
    // Before the window opens, the earlier -5 dB stands and micVolume is still at 0 dB.
    EXPECT_EQ(Reads("musicVolume"), "-5 dB");
    EXPECT_EQ(Reads("micVolume"), "0 dB");

    // The window opens: within 2 s the music is down and the scene is in.
    SetWall(2026y / 12 / 14, 23, 0);
    loop_.Advance(2000);
    // The open window pulls music to the top of its limit, -20 dB, and applies the scene's -25 dB.
    EXPECT_EQ(Reads("musicVolume"), "-20 dB");
    EXPECT_EQ(Reads("micVolume"), "-25 dB");
    const HttpResponse refused =
        Send("PATCH", "/api/rooms/a/parameters", tech, R"({"musicVolume":"-10 dB"})");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"error":"quiet hours: musicVolume at most -20 dB until 08:00"})");
    // -30 dB lies inside [-60 dB, -20 dB], so it passes during the window.
    EXPECT_EQ(Send("PATCH", "/api/rooms/a/parameters", tech, R"({"musicVolume":"-30 dB"})").status,
              200);
    auto live = Live(tech);
    venue_->LiveMessage(*live,
                        R"({"type":"set","id":7,"room":"a","values":{"musicVolume":"-1 dB"}})");
    // The refusal reaches the live client as the answer to id 7.
    ASSERT_EQ(live->With(R"("id":7)").size(), 1u);
    EXPECT_NE(live->With(R"("id":7)").front().find("quiet hours: musicVolume at most"),
              std::string::npos);
    // A write to the device is still allowed while the window is open.
    EXPECT_EQ(Send("POST", "/api/rooms/a/write", tech).status, 200);
    EXPECT_EQ(json::parse(Send("GET", "/api/schedules", tech).body).at(0).at("open"), true);

    // A clock stepped back closes it; one stepped into the next night opens
    // it again, scene and all.
    SetWall(2026y / 12 / 14, 21, 0);
    // At 21:00 the window is closed, so -10 dB is accepted again.
    ASSERT_EQ(Send("PATCH", "/api/rooms/a/parameters", tech,
                   R"({"musicVolume":"-10 dB","micVolume":"-5 dB"})")
                  .status,
              200);
    loop_.Advance(2000);
    EXPECT_EQ(Reads("musicVolume"), "-10 dB");
    // 03:00 falls inside 23:00–08:00, a window that crosses midnight, so the limit and the scene
    // are applied again.
    SetWall(2026y / 12 / 16, 3, 0);
    loop_.Advance(2000);
    EXPECT_EQ(Reads("musicVolume"), "-20 dB");
    EXPECT_EQ(Reads("micVolume"), "-25 dB");

    // Another zone moves every window: 21:00 UTC is 06:00 in Tokyo.
    SetWall(2026y / 12 / 16, 21, 0);
    ASSERT_EQ(Send("PATCH", "/api/rooms/a/parameters", tech, R"({"musicVolume":"-10 dB"})").status,
              200);
    Config tokyo = config_;
    tokyo.timezone = "Asia/Tokyo";
    std::string error;
    // A reload with the new zone reinterprets the same UTC clock. The resulting 06:00 is inside
    // the window, so music drops back to -20 dB.
    ASSERT_TRUE(venue_->Reload(tokyo, error)) << error;
    loop_.Advance(2000);
    EXPECT_EQ(Reads("musicVolume"), "-20 dB");
}

} // namespace
} // namespace melvaro::venue
