// The API of the venue on its own, without rooms or a network: logins and
// where requests that change something may come from.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "fresh_dir.h"
#include "melvarod/venue.h"
#include "room_fakes.h"

namespace melvaro::venue {
namespace {

HttpRequest Request(std::string method, std::string target, std::string cookie = "",
                    std::string origin = "", std::string body = "") {
    HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.cookie = std::move(cookie);
    request.origin = std::move(origin);
    request.body = std::move(body);
    return request;
}

class VenueApi : public ::testing::Test {
protected:
    VenueApi() {
        dir_ = test::FreshDir("melvarod-api");
        const std::string users = (dir_ / "users").string();
        std::filesystem::remove(users);
        EXPECT_TRUE(SaveUser(users, {"tech", Role::Technician, HashPassword("pw")}).empty());
        Config config;
        config.usersFile = users;
        config.webRoot = (dir_ / "no-page").string();
        venue_.emplace(config, loop_, Room::LinkFactoryFor{});
        std::string error;
        EXPECT_TRUE(venue_->Prepare(error)) << error;
    }
    ~VenueApi() override {
        venue_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The answer, and whether it came while Handle still ran (on the loop's
    // own turn) rather than from the password thread.
    struct Answer {
        HttpResponse response;
        bool atOnce = false;
    };
    Answer Call(HttpRequest request) {
        request.peer = "10.0.0.8";
        request.host = "venue:8080";
        std::optional<HttpResponse> answer;
        venue_->Handle(request, [&answer](HttpResponse response) { answer = std::move(response); });
        const bool atOnce = answer.has_value();
        for (int i = 0; i < 2000 && !answer; ++i) {
            loop_.RunPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(answer) << request.method << ' ' << request.target;
        return {answer.value_or(HttpResponse{}), atOnce};
    }
    Answer Login(const std::string& user, const std::string& password) {
        return Call(Request("POST", "/api/login", "", "",
                            R"({"user":")" + user + R"(","password":")" + password + "\"}"));
    }

    std::filesystem::path dir_;
    ManualLoop loop_;
    std::optional<Venue> venue_;
};

TEST_F(VenueApi, AnUnknownNameFailsAsAWrongPasswordDoesAndByTheSameWay) {
    // Both go to the password thread and back: neither is answered on the
    // loop's turn, so nothing but the answer could tell them apart, and the
    // answers are the same.
    const Answer wrong = Login("tech", "not it");
    const Answer unknown = Login("nobody", "not it");
    EXPECT_FALSE(wrong.atOnce);
    EXPECT_FALSE(unknown.atOnce);
    EXPECT_EQ(wrong.response.status, 401);
    EXPECT_EQ(unknown.response.status, wrong.response.status);
    EXPECT_EQ(unknown.response.body, wrong.response.body);
    EXPECT_EQ(unknown.response.headers, wrong.response.headers);
    // No password opens an unknown name, not even one a stand-in was made of.
    EXPECT_EQ(Login("nobody", "").response.status, 401);
    EXPECT_EQ(Login("tech", "pw").response.status, 200);
}

TEST_F(VenueApi, ChangesComeOnlyFromThisServersPagesOrFromNoPage) {
    const HttpResponse login = Login("tech", "pw").response;
    ASSERT_EQ(login.status, 200);
    std::string cookie;
    for (const auto& [name, value] : login.headers) {
        if (name == "Set-Cookie") {
            cookie = value.substr(0, value.find(';'));
        }
    }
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
        const HttpResponse response =
            Call(Request(c.method, c.target, cookie, c.origin, "{}")).response;
        EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.target << " from " << c.origin;
        if (c.status == 403) {
            EXPECT_NE(response.body.find("only from pages of this server"), std::string::npos)
                << response.body;
        }
    }
    // The foreign logout above ended nothing; this server's page's does.
    EXPECT_EQ(Call(Request("GET", "/api/me", cookie)).response.status, 200);
    EXPECT_EQ(Call(Request("POST", "/api/logout", cookie, "http://venue:8080")).response.status,
              200);
    EXPECT_EQ(Call(Request("GET", "/api/me", cookie)).response.status, 401);
}

} // namespace
} // namespace melvaro::venue
