#pragma once

// A venue without a network: a technician ("tech") and a staff member
// ("amy", who may set micVolume from -30 to 0 dB), one room "a" whose device
// answers every text with itself at once (a read with the default set)
// unless told to be silent, and live clients that record what they get.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "device/protocol.h"
#include "fresh_dir.h"
#include "melvarod/venue.h"
#include "room_fakes.h"

namespace melvaro::venue {

// A live socket as the server keeps one: closing it tells the venue at once.
struct FakeClient final : LiveClient {
    explicit FakeClient(Venue& venue) : venue(venue) {}
    void Send(std::shared_ptr<const std::string> text) override {
        got.push_back(*text);
        if (onSend) {
            onSend(*this);
        }
    }
    void Close() override {
        if (!closed) {
            closed = true;
            venue.LiveClosed(*this);
        }
    }
    // The messages got that contain `piece`.
    std::vector<std::string> With(const std::string& piece) const {
        std::vector<std::string> out;
        for (const std::string& text : got) {
            if (text.find(piece) != std::string::npos) {
                out.push_back(text);
            }
        }
        return out;
    }

    Venue& venue;
    std::vector<std::string> got;
    bool closed = false;
    std::function<void(FakeClient&)> onSend;
};

class VenueTest : public ::testing::Test {
protected:
    VenueTest() {
        dir_ = test::FreshDir("melvarod-venue");
        usersFile_ = (dir_ / "users").string();
        std::filesystem::remove(usersFile_);
        techHash_ = HashPassword("pw");
        EXPECT_TRUE(SaveUser(usersFile_, {"tech", Role::Technician, techHash_}).empty());
        EXPECT_TRUE(SaveUser(usersFile_, {"amy", Role::Staff, techHash_}).empty());
        config_ = *ParseConfig("[[room]]\nname = \"a\"\nport = \"/dev/ttyUSB7\"\n[staff]\n"
                               "micVolume = [\"-30 dB\", \"0 dB\"]\n",
                               "v.toml")
                       .config;
        config_.usersFile = usersFile_;
        config_.state = (dir_ / "melvarod.db").string();
        config_.webRoot = (dir_ / "no-page").string();
        line_.heard = [this](const std::string& text) {
            if (!answering_) {
                return;
            }
            const std::string reply = text == command::kRead ? ReadReply() : text;
            loop_.Post([this, reply] {
                if (Room* room = venue_->FindRoom("a")) {
                    room->Session().OnBytes(reply);
                }
            });
        };
    }
    ~VenueTest() override {
        venue_.reset();
        std::filesystem::remove_all(dir_);
    }

    void Open() {
        venue_.emplace(config_, loop_, [this](const RoomConfig&) {
            return std::make_unique<FakeLink>(loop_, line_);
        });
        std::string error;
        ASSERT_TRUE(venue_->Prepare(error)) << error;
        venue_->Start();
        loop_.Advance(10);
    }

    // The one answer to a request, whether at once, from the password thread
    // or from the device.
    HttpResponse Call(HttpRequest request) {
        if (request.peer.empty()) {
            request.peer = "10.0.0.8";
        }
        request.host = "venue:8080";
        std::optional<HttpResponse> answer;
        venue_->Handle(request, [&answer](HttpResponse response) { answer = std::move(response); });
        Wait([&] { return answer.has_value(); });
        EXPECT_TRUE(answer) << request.method << ' ' << request.target;
        return answer.value_or(HttpResponse{});
    }
    // Runs the loop (and lets the password thread work) until `done`.
    template <class Done> void Wait(Done done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            loop_.RunPosted();
            if (!done()) {
                loop_.Advance(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    static HttpRequest Request(std::string method, std::string target, std::string cookie = "",
                               std::string body = "") {
        HttpRequest request;
        request.method = std::move(method);
        request.target = std::move(target);
        request.cookie = std::move(cookie);
        request.body = std::move(body);
        return request;
    }
    static HttpRequest LoginRequest(const std::string& user, const std::string& password,
                                    std::string cookie = "") {
        return Request("POST", "/api/login", std::move(cookie),
                       R"({"user":")" + user + R"(","password":")" + password + "\"}");
    }
    // The value ("NAME=VALUE") of a cookie a response sets.
    static std::string SetCookie(const HttpResponse& response, const std::string& name) {
        for (const auto& [header, value] : response.headers) {
            if (header == "Set-Cookie" && value.starts_with(name + "=")) {
                return value.substr(0, value.find(';'));
            }
        }
        return {};
    }
    // A session's cookie, or empty when the login failed.
    std::string Login(const std::string& user, const std::string& password = "pw") {
        return SetCookie(Call(LoginRequest(user, password)), "melvaro_session");
    }
    // A live socket of a session, opened as the server opens one.
    std::unique_ptr<FakeClient> Live(const std::string& cookie) {
        auto client = std::make_unique<FakeClient>(*venue_);
        HttpRequest upgrade = Request("GET", "/api/live", cookie);
        upgrade.host = "venue:8080";
        upgrade.origin = "http://venue:8080";
        upgrade.peer = "10.0.0.8";
        Venue::LiveSession session;
        EXPECT_FALSE(venue_->AcceptLive(upgrade, false, session));
        venue_->LiveOpened(*client, session);
        return client;
    }

    std::filesystem::path dir_;
    std::string usersFile_, techHash_;
    Config config_;
    ManualLoop loop_;
    Line line_;
    bool answering_ = true;
    std::optional<Venue> venue_;
};

} // namespace melvaro::venue
