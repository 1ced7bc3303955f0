// The API of the venue without a network: who may call what, where changes
// may come from, and what each reader is shown.

#include <boost/json.hpp>

#include "device/parameter_names.h"
#include "sets/parameter_json.h"
#include "venue_fixture.h"

namespace melvaro::venue {
namespace {

namespace json = boost::json;

TEST_F(VenueTest, AnUnknownNameFailsAsAWrongPasswordDoesAndByTheSameWay) {
    Open();
    // Both go to the password thread and back: neither is answered on the
    // loop's turn, so nothing but the answer could tell them apart, and the
    // answers are the same.
    const auto atOnce = [this](const HttpRequest& request) {
        // Reports whether the handler answered before Handle returned, then waits for the actual
        // answer so the next call starts with nothing pending.
        bool answered = false;
        HttpRequest sent = request;
        sent.peer = "10.0.0.8";
        venue_->Handle(sent, [&answered](HttpResponse) { answered = true; });
        const bool now = answered;
        Wait([&] { return answered; });
        return now;
    };
    EXPECT_FALSE(atOnce(LoginRequest("tech", "not it")));
    EXPECT_FALSE(atOnce(LoginRequest("nobody", "not it")));
    const HttpResponse wrong = Call(LoginRequest("tech", "not it"));
    const HttpResponse unknown = Call(LoginRequest("nobody", "not it"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, wrong.status);
    EXPECT_EQ(unknown.body, wrong.body);
    // Headers must match too, not only status and body.
    EXPECT_EQ(unknown.headers, wrong.headers);
    // No password opens an unknown name, not even one a stand-in was made of.
    EXPECT_EQ(Call(LoginRequest("nobody", "")).status, 401);
    // The failed attempts do not block a correct login afterwards.
    EXPECT_FALSE(Login("tech").empty());
}

// Every route of the table, by every kind of caller: no session gets 401
// but on the open routes, staff get 403 on the technicians' routes, and
// everyone else reaches the handler.
TEST_F(VenueTest, EveryRouteIsOpenOnlyToItsCallers) {
    Open();
    const std::string tech = Login("tech"), staff = Login("amy");
    ASSERT_FALSE(tech.empty());
    ASSERT_FALSE(staff.empty());
    // Guards against an empty or shrunken route table making the loop pass vacuously.
    ASSERT_GE(venue_->Routes().size(), 15u);
    for (const Route& route : venue_->Routes()) {
        // The catch-all route is probed with a concrete file path.
        std::string target = route.pattern == "/*" ? "/index.html" : route.pattern;
        if (const std::size_t hole = target.find("{room}"); hole != std::string::npos) {
            // 6 is the length of "{room}".
            target.replace(hole, 6, "a");
        }
        const std::string method = route.method == "*" ? "GET" : route.method;
        // PATCH gets a valid parameter so it reaches its handler; logout gets an empty body; every
        // other route gets "{}".
        const std::string body = route.method == "PATCH"   ? R"({"micVolume":"-10 dB"})"
                                 : target == "/api/logout" ? ""
                                                           : "{}";
        for (const auto& [who, cookie] :
             {std::pair{"nobody", std::string()}, {"staff", staff}, {"technician", tech}}) {
            const std::string caller = who;
            int expected = 0; // 0: the handler's own answer
            // Expected outcomes: open routes answer everyone, a missing cookie gives 401
            // elsewhere, and staff get 403 on technician routes.
            if (route.access != Access::Anyone && cookie.empty()) {
                expected = 401;
            } else if (route.access == Access::Technician && caller == "staff") {
                expected = 403;
            }
            // A logout would end the session the next routes use.
            const std::string used = target == "/api/logout" && !cookie.empty()
                                         ? Login(caller == "staff" ? "amy" : "tech")
                                         : cookie;
            const HttpResponse response = Call(Request(method, target, used, body));
            if (expected != 0) {
                EXPECT_EQ(response.status, expected) << method << ' ' << target << " by " << who;
            } else {
                // The handler's own answer may be any status, including 404 or 405, as long as it
                // is not an access refusal.
                EXPECT_NE(response.status, 401) << method << ' ' << target << " by " << who;
                EXPECT_NE(response.status, 403) << method << ' ' << target << " by " << who;
            }
        }
    }
}

TEST_F(VenueTest, PathsMethodsAndRoomsAreAnsweredAsBefore) {
    Open();
    const std::string tech = Login("tech");
    struct Case {
        const char* method;
        const char* target;
        bool signedIn;
        int status;
        std::string allow; // the Allow header of a 405
    } cases[] = {
        {"GET", "/api/nothing", false, 401, ""},
        {"GET", "/api/nothing", true, 404, ""},
        {"GET", "/api", true, 404, ""},
        {"GET", "/api/rooms/x", true, 404, ""},
        {"POST", "/api/rooms/x/read", true, 404, ""},
        {"GET", "/api/rooms/", true, 404, ""},
        {"GET", "/api/rooms/a/", true, 200, ""},
        {"GET", "/api/rooms/%61", true, 200, ""},
        {"GET", "/api/rooms/a/bogus", true, 404, ""},
        {"GET", "/api/rooms/a/parameters/x", true, 404, ""},
        {"GET", "/api/rooms/a/parameters", true, 405, "PATCH"},
        {"POST", "/api/rooms/a/set", true, 405, "GET, PUT"},
        {"DELETE", "/api/rooms", true, 405, "GET"},
        {"GET", "/api/login", false, 405, "POST"},
        {"POST", "/api/openapi.json", false, 405, "GET"},
        {"GET", "/api/openapi.json", false, 200, ""},
        {"POST", "/index.html", false, 405, "GET"},
        {"GET", "/index.html", false, 404, ""},
        {"PUT", "/api/live", true, 400, ""},
        {"GET", "/api/me?x=1", true, 200, ""},
    };
    for (const Case& c : cases) {
        const HttpResponse response =
            Call(Request(c.method, c.target, c.signedIn ? tech : "", "{}"));
        EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.target;
        std::string allow;
        for (const auto& [name, value] : response.headers) {
            // The last Allow header wins; it stays empty when the answer has none.
            allow = name == "Allow" ? value : allow;
        }
        EXPECT_EQ(allow, c.allow) << c.method << ' ' << c.target;
    }
    // The unknown room is reported before the wrong method: GET on a POST route still gives the
    // room error.
    EXPECT_EQ(Call(Request("GET", "/api/rooms/x/read", tech)).body, R"({"error":"no room 'x'"})");
    // The not-found text echoes the whole target, query included.
    EXPECT_EQ(Call(Request("GET", "/api/rooms/a/bogus?q", tech)).body,
              R"({"error":"nothing at /api/rooms/a/bogus?q"})");
}

// HEAD is answered as GET is, whatever the status, but without the body.
TEST_F(VenueTest, AnswersToHeadCarryNoBody) {
    Open();
    const std::string tech = Login("tech");
    struct Case {
        const char* target;
        bool signedIn;
        int status;
    } cases[] = {
        {"/api/openapi.json", false, 200}, {"/api/rooms", true, 200},   {"/api/rooms", false, 401},
        {"/api/login", false, 405},        {"/index.html", false, 404},
    };
    for (const Case& c : cases) {
        const HttpResponse response = Call(Request("HEAD", c.target, c.signedIn ? tech : ""));
        EXPECT_EQ(response.status, c.status) << c.target;
        EXPECT_TRUE(response.body.empty()) << c.target << ": " << response.body;
        // HEAD answers carry the headOnly flag as well as an empty body.
        EXPECT_TRUE(response.headOnly) << c.target;
    }
}

TEST_F(VenueTest, ChangesComeOnlyFromThisServersPagesOrFromNoPage) {
    Open();
    const std::string cookie = Login("tech");
    const std::string evil = "http://evil.example";
    struct Case {
        const char* method;
        const char* target;
        std::string origin;
        int status;
    } cases[] = {
        // A script (curl, melvaro-ctl-like clients) sends no Origin.
        {"POST", "/api/rooms/x/read", "", 404},
        {"POST", "/api/rooms/x/read", "http://venue:8080", 404},
        {"POST", "/api/rooms/x/read", "http://VENUE:8080", 404},
        {"POST", "/api/rooms/x/read", evil, 403},
        {"POST", "/api/rooms/x/read", "null", 403},
        {"POST", "/api/rooms/x/read", "https://venue:8080", 403},
        {"POST", "/api/rooms/x/read", "http://venue:8081", 403},
        {"POST", "/api/rooms/x/read", "http://venue", 403},
        {"POST", "/api/rooms/x/read", "http://venue:8080.evil.example", 403},
        {"PATCH", "/api/rooms/x/parameters", evil, 403},
        {"PUT", "/api/rooms/x/set", evil, 403},
        {"DELETE", "/api/me", evil, 403},
        {"DELETE", "/api/me", "", 405},
        {"POST", "/api/logout", evil, 403},
        {"POST", "/api/login", evil, 403},
        {"POST", "/api/login", "", 400},
        // Reading is for anyone's page (the browser keeps the answer from it).
        {"GET", "/api/me", evil, 200},
    };
    for (const Case& c : cases) {
        HttpRequest request = Request(c.method, c.target, cookie, "{}");
        request.origin = c.origin;
        const HttpResponse response = Call(request);
        EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.target << " from " << c.origin;
        // Every origin refusal gives the same explanatory text.
        if (c.status == 403) {
            EXPECT_NE(response.body.find("only from pages of this server"), std::string::npos)
                << response.body;
        }
    }
    // The foreign logout above ended nothing; this server's page's does.
    EXPECT_EQ(Call(Request("GET", "/api/me", cookie)).status, 200);
    HttpRequest logout = Request("POST", "/api/logout", cookie);
    logout.origin = "http://venue:8080";
    // A logout from this server's own origin does end the session.
    EXPECT_EQ(Call(logout).status, 200);
    EXPECT_EQ(Call(Request("GET", "/api/me", cookie)).status, 401);
}

TEST_F(VenueTest, StaffAreShownNoPortAddressAnywhere) {
    Open();
    const std::string tech = Login("tech"), staff = Login("amy");
    for (const char* target : {"/api/rooms", "/api/rooms/a"}) {
        // Technicians see the room's port address in both listings.
        EXPECT_NE(Call(Request("GET", target, tech)).body.find("/dev/ttyUSB7"), std::string::npos);
        EXPECT_EQ(Call(Request("GET", target, staff)).body.find("/dev/ttyUSB7"), std::string::npos)
            << target;
    }
    const auto techSocket = Live(tech), staffSocket = Live(staff);
    // A state fan-out gives each socket its own view, so the staff socket's messages must also
    // lack the port.
    venue_->StateChanged(*venue_->FindRoom("a"));
    EXPECT_FALSE(techSocket->With("/dev/ttyUSB7").empty());
    for (const std::string& message : staffSocket->got) {
        EXPECT_EQ(message.find("/dev/ttyUSB7"), std::string::npos) << message;
    }
}

TEST_F(VenueTest, RoomJsonFollowsEveryChangeOfTheRoom) {
    Open();
    const std::string tech = Login("tech");
    const std::string before = Call(Request("GET", "/api/rooms/a", tech)).body;
    // Two reads with no change in between give identical bodies.
    EXPECT_EQ(Call(Request("GET", "/api/rooms/a", tech)).body, before);
    ASSERT_EQ(
        Call(Request("PATCH", "/api/rooms/a/parameters", tech, R"({"micVolume":"-20 dB"})")).status,
        200);
    const std::string after = Call(Request("GET", "/api/rooms/a", tech)).body;
    // After the PATCH, the room's JSON shows the new reading as the number -20.
    EXPECT_NE(after.find(R"("name":"micVolume","reading":-20)"), std::string::npos) << after;
    EXPECT_NE(Call(Request("GET", "/api/rooms", tech)).body.find(R"("state":"online")"),
              std::string::npos);
}

TEST_F(VenueTest, FieldsDescribeEveryParameterAsTheRoomsReadThem) {
    Open();
    // Field descriptions need a session, though any role will do.
    EXPECT_EQ(Call(Request("GET", "/api/fields")).status, 401);
    const HttpResponse response = Call(Request("GET", "/api/fields", Login("amy")));
    ASSERT_EQ(response.status, 200);
    const json::array fields = json::parse(response.body).as_array();
    // One entry per byte of the parameter block.
    ASSERT_EQ(fields.size(), ParameterBlock::kSize);
    std::string bassValues;
    // Bass bytes 0..24 read as -12 dB to 12 dB: byte b gives b - 12, so byte 0 is "-12" and byte
    // 24 is "12".
    for (int db = -12; db <= 12; ++db) {
        bassValues += (db == -12 ? "\"" : ",\"") + std::to_string(db) + "\"";
    }
    std::string bassShown;
    for (int byte = 0; byte <= 24; ++byte) {
        bassShown += (byte == 0 ? "" : ",") + std::to_string(byte);
    }
    EXPECT_EQ(json::serialize(fields.at(0)),
              R"({"name":"micTone[0].bass","key":"micTone.bass","index":0,"offset":0,"min":0,)"
              R"("max":24,"unit":"dB","values":[)" +
                  bassValues + R"(],"shown":[)" + bassShown + "]}");
    const json::object& key = fields.at(43).as_object();
    EXPECT_EQ(key.at("name"), "keyShift");
    EXPECT_EQ(json::serialize(key.at("shown")), "[9,8,7,6,5,1,2,3,4]");
    // Offset 3 is the bass of the second mic tone: it has the same key as offset 0, with index 1.
    EXPECT_EQ(fields.at(3).at("key"), "micTone.bass");
    EXPECT_EQ(fields.at(3).at("index"), 1);
    EXPECT_EQ(fields.at(88).at("key"), "outputVolume");
    // Each value is the reading a room gives for that byte, as its text.
    for (const json::value& entry : fields) {
        // For every byte from min to max, the listed value must equal the reading ParameterObject
        // gives for a block holding only that byte. String readings are compared directly; numbers
        // are compared through their JSON text.
        const std::size_t offset = entry.at("offset").to_number<std::size_t>();
        const int min = entry.at("min").to_number<int>();
        const json::array& values = entry.at("values").as_array();
        ASSERT_EQ(values.size(),
                  static_cast<std::size_t>(entry.at("max").to_number<int>() - min + 1));
        for (std::size_t i = 0; i < values.size(); ++i) {
            ParameterBlock block{};
            block[offset] = static_cast<std::uint8_t>(min + i);
            const json::value reading = ParameterObject(block, offset).at("reading");
            EXPECT_EQ(values[i].as_string(),
                      reading.is_string() ? reading.as_string() : json::string(JsonText(reading)))
                << ParameterName(offset) << " byte " << min + i;
        }
    }
}

TEST_F(VenueTest, FieldsGoCompressedAndAPageThatHasThemGets304) {
    Open();
    const std::string cookie = Login("amy");
    HttpRequest request = Request("GET", "/api/fields", cookie);
    const HttpResponse plain = Call(request);
    // The same request, now accepting gzip, deflate and br, is answered with gzip.
    request.acceptEncoding = "gzip, deflate, br";
    const HttpResponse packed = Call(request);
    ASSERT_EQ(packed.status, 200);
    const auto header = [](const HttpResponse& response, std::string_view name) {
        for (const auto& [key, value] : response.headers) {
            if (key == name) {
                return value;
            }
        }
        return std::string();
    };
    EXPECT_EQ(header(packed, "Content-Encoding"), "gzip");
    // The gzip body must be under a quarter of the plain size.
    EXPECT_LT(packed.body.size() * 4, plain.body.size());
    EXPECT_EQ(header(plain, "Content-Encoding"), "");
    const std::string tag = header(plain, "ETag");
    ASSERT_FALSE(tag.empty());
    // Sending back the ETag of the plain answer yields 304 with an empty body.
    request.ifNoneMatch = tag;
    const HttpResponse again = Call(request);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
}

TEST_F(VenueTest, SignedInKnowsLiveSessionsOnly) {
    Open();
    const std::string cookie = Login("tech");
    EXPECT_TRUE(venue_->SignedIn(cookie, ""));
    // The session cookie is found among other cookies, and its value alone also works as a Bearer
    // token.
    EXPECT_TRUE(venue_->SignedIn("other=1; " + cookie, ""));
    EXPECT_TRUE(venue_->SignedIn("", "Bearer " + cookie.substr(cookie.find('=') + 1)));
    // A well-formed but unknown token is refused.
    EXPECT_FALSE(venue_->SignedIn("melvaro_session=" + std::string(64, 'a'), ""));
    EXPECT_FALSE(venue_->SignedIn("", ""));
    Call(Request("POST", "/api/logout", cookie));
    EXPECT_FALSE(venue_->SignedIn(cookie, ""));
}

TEST_F(VenueTest, AReloadTouchesOnlyTheRoomsThatChanged) {
    config_.rooms.push_back({"b", "B", "/dev/ttyUSB8"});
    config_.rooms.push_back({"c", "C", "/dev/ttyUSB9"});
    Open();
    const std::string tech = Login("tech");
    const auto socket = Live(tech);
    Room* a = venue_->FindRoom("a");
    // Counts the line opens before the reload, so that only the new ones are measured.
    const std::size_t opens = line_.opens.size();
    Config next = config_;
    // Keeps "a" as it is, moves "b" to a new port, drops "c" and adds "d".
    next.rooms = {config_.rooms[0], {"b", "B", "tcp://board:4001"}, {"d", "D", "/dev/ttyUSB3"}};
    std::string error;
    ASSERT_TRUE(venue_->Reload(next, error)) << error;
    loop_.Advance(10);
    // The unchanged room keeps the same Room object.
    EXPECT_EQ(venue_->FindRoom("a"), a); // untouched
    EXPECT_EQ(venue_->FindRoom("c"), nullptr);
    ASSERT_NE(venue_->FindRoom("b"), nullptr);
    EXPECT_EQ(venue_->FindRoom("b")->Config().port, "tcp://board:4001");
    ASSERT_NE(venue_->FindRoom("d"), nullptr);
    // Two new opens: "b" on its new port, and "d". Room "a" is not reopened.
    EXPECT_EQ(line_.opens.size(), opens + 2); // b again, and d
    // Live clients are told of the removed room once, and of the new one.
    EXPECT_EQ(socket->With(R"("type":"removed","room":"c")").size(), 1u);
    EXPECT_FALSE(socket->With(R"("type":"room","name":"d")").empty());
    const json::array rooms = json::parse(Call(Request("GET", "/api/rooms", tech)).body).as_array();
    ASSERT_EQ(rooms.size(), 3u);
    // The listing follows the order of the new configuration, with "d" last.
    EXPECT_EQ(rooms.at(2).at("name"), "d");
    // A reload reads the users again: a user given another role logs in again.
    ASSERT_TRUE(SaveUser(usersFile_, {"tech", Role::Staff, techHash_}).empty());
    ASSERT_TRUE(venue_->Reload(next, error)) << error;
    EXPECT_EQ(Call(Request("GET", "/api/me", tech)).status, 401);
    // A users file that cannot be used keeps everything as it was.
    next.usersFile = (dir_ / "missing").string();
    // The rooms are cleared as well, yet "d" remains afterwards, so a failed reload applies
    // nothing.
    next.rooms.clear();
    EXPECT_FALSE(venue_->Reload(next, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_NE(venue_->FindRoom("d"), nullptr);
}

} // namespace
} // namespace melvaro::venue
