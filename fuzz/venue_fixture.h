#pragma once

// A venue as the service holds it, without a network: one room that never
// started (every exchange with it is refused at once, as with a room that is
// offline), a technician's and a staff member's session, and enough failed
// logins that every later login as either is refused before its password is
// checked (a tenth of a second and 12 MiB each). Other names get their own
// five checks each, as they would from anyone.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "melvarod/venue.h"

namespace melvaro::fuzz {

// Time stands still; work posted by the password thread runs when asked.
class StillLoop final : public venue::EventLoop {
public:
    struct Timer final : venue::LoopTimer {
        void Start(int, std::function<void()>) override {}
        void Cancel() override {}
    };
    void Post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    std::unique_ptr<venue::LoopTimer> NewTimer() override { return std::make_unique<Timer>(); }
    std::int64_t NowMs() const override { return 1'000'000; }
    void RunPosted() {
        for (;;) {
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                work.swap(posted_);
            }
            if (work.empty()) {
                return;
            }
            for (auto& job : work) {
                job();
            }
        }
    }

private:
    std::mutex mutex_; // guards posted_
    std::vector<std::function<void()>> posted_;
};

class VenueFixture {
public:
    static constexpr const char* kPeer = "10.0.0.8";

    VenueFixture() {
        char dir[] = "/tmp/melvarod-fuzz-XXXXXX";
        MELVARO_FUZZ_CHECK(::mkdtemp(dir) != nullptr);
        dir_ = dir;
        const std::string users = dir_ + "/users";
        const std::string hash = venue::HashPassword("pw");
        MELVARO_FUZZ_CHECK(venue::SaveUser(users, {"tech", venue::Role::Technician, hash}).empty());
        MELVARO_FUZZ_CHECK(venue::SaveUser(users, {"amy", venue::Role::Staff, hash}).empty());
        venue::ConfigResult parsed =
            venue::ParseConfig("[[room]]\nname = \"a\"\nport = \"/dev/null\"\n[staff]\n"
                               "micVolume = [\"-30 dB\", \"0 dB\"]\nkeyShift = [\"b2\", \"#2\"]\n",
                               dir_ + "/melvarod.toml");
        MELVARO_FUZZ_CHECK(parsed.config);
        parsed.config->usersFile = users;
        parsed.config->webRoot = dir_ + "/web"; // none: the API alone
        venue.emplace(*parsed.config, loop, venue::Room::LinkFactoryFor{});
        std::string error;
        MELVARO_FUZZ_CHECK(venue->Prepare(error));
        tech = Login("tech", "pw");
        staff = Login("amy", "pw");
        MELVARO_FUZZ_CHECK(!tech.empty() && !staff.empty());
        // Both names are locked from here on (the clock never moves).
        for (int i = 0; i < 5; ++i) {
            Login("tech", "wrong");
            Login("amy", "wrong");
        }
    }
    ~VenueFixture() {
        venue.reset();
        std::filesystem::remove_all(dir_);
    }

    // Handles a request and returns its one answer, whether it came at once
    // or from the loop's posted work.
    venue::HttpResponse Call(venue::HttpRequest request) {
        request.peer = kPeer;
        int answers = 0;
        venue::HttpResponse answer;
        venue->Handle(request, [&](venue::HttpResponse response) {
            ++answers;
            answer = std::move(response);
        });
        for (int i = 0; i < 2000 && answers == 0; ++i) {
            loop.RunPosted();
            if (answers == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        loop.RunPosted();
        MELVARO_FUZZ_CHECK(answers == 1);
        return answer;
    }

    StillLoop loop;
    std::optional<venue::Venue> venue;
    std::string tech, staff; // "melvaro_session=..."

private:
    std::string Login(const std::string& user, const std::string& password) {
        venue::HttpRequest request;
        request.method = "POST";
        request.target = "/api/login";
        request.body = R"({"user":")" + user + R"(","password":")" + password + "\"}";
        const venue::HttpResponse response = Call(request);
        for (const auto& [name, value] : response.headers) {
            if (name == "Set-Cookie" && value.starts_with("melvaro_session=")) {
                return value.substr(0, value.find(';'));
            }
        }
        return {};
    }

    std::string dir_;
};

} // namespace melvaro::fuzz
