// The parsers of the service fed with mutated input: configuration text,
// request targets and bodies, set texts and live messages. Nothing may crash
// (the sanitizer trees run this too), every answer is a status the API gives
// and a JSON body.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "device/protocol.h"
#include "fresh_dir.h"
#include "melvarod/venue.h"
#include "room_fakes.h"

namespace melvaro::venue {
namespace {

// Live client that only records the texts sent to it, so that each can be parsed as JSON after the
// run. Close does nothing, so the venue keeps it until LiveClosed is called.
struct Client final : LiveClient {
    std::vector<std::string> got;
    void Send(std::shared_ptr<const std::string> text) override { got.push_back(*text); }
    void Close() override {}
};

// Applies one to four random edits: erase, insert a byte, overwrite with a syntax character, or
// duplicate a slice. The position is drawn from [0, size], so an insert can also append at the
// end. The same seeded generator always yields the same sequence of mutations, which makes a
// failing round repeat.
std::string Mutate(std::string text, std::mt19937& random) {
    // random() % 4 is 0..3, so edits runs from 1 to 4.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
        case 0:
            // Erasing needs a character at the position. std::string::erase clamps the count to
            // what is left, so asking for 3 at the last character removes only that one.
            if (at < text.size()) {
                text.erase(at, 1 + random() % 3);
            }
            break;
        case 1:
            // Any of the 256 byte values can be inserted, including NUL and bytes above 127.
            text.insert(at, 1, static_cast<char>(random() % 256));
            break;
        case 2:
            if (at < text.size()) {
                static constexpr char kPieces[] = "{}[]\":,#\\.0-9aZ \n\xff";
                // One replacement in eight writes a NUL. Otherwise a character of kPieces is used;
                // sizeof - 1 leaves out the array's terminating NUL.
                text[at] = random() % 8 == 0 ? '\0' : kPieces[random() % (sizeof kPieces - 1)];
            }
            break;
        default:
            // Copies up to 7 characters from half the position onward and inserts them at the
            // position. at / 2 never exceeds size, so substr does not throw, and it clamps the
            // length at the end.
            text.insert(at, text.substr(at / 2, random() % 8));
        }
    }
    return text;
}

// Builds a venue with one room "a" on a fake line, with a technician and a staff user already
// logged in before each test body runs.
class VenueFuzz : public ::testing::Test {
protected:
    VenueFuzz() {
        dir_ = test::FreshDir("melvarod-fuzz");
        const std::string users = (dir_ / "users").string();
        // Any users file left at this path is removed before the two users are saved into it.
        // SaveUser reports success with an empty string.
        std::filesystem::remove(users);
        EXPECT_TRUE(SaveUser(users, {"tech", Role::Technician, HashPassword("pw")}).empty());
        EXPECT_TRUE(SaveUser(users, {"amy", Role::Staff, HashPassword("pw")}).empty());
        // The fixed text must parse, since .config is dereferenced. It limits staff micVolume to
        // -30 dB through 0 dB.
        Config config = *ParseConfig("[[room]]\nname = \"a\"\nport = \"x\"\n[staff]\n"
                                     "micVolume = [\"-30 dB\", \"0 dB\"]\n",
                                     "f.toml")
                             .config;
        config.usersFile = users;
        config.state = ":memory:";
        // Every room gets a FakeLink on the shared line_, so line_.heard below sees each text the
        // venue writes.
        venue_.emplace(config, loop_, [this](const RoomConfig&) {
            return std::make_unique<FakeLink>(loop_, line_);
        });
        // A device that answers at once: each text with itself, a read with a set.
        line_.heard = [this](const std::string& text) {
            const std::string reply = text == command::kRead ? ReadReply() : text;
            // The reply is posted rather than delivered inside heard, so it reaches the room's
            // session on a later turn of the loop.
            loop_.Post([this, reply] { venue_->FindRoom("a")->Session().OnBytes(reply); });
        };
        std::string error;
        EXPECT_TRUE(venue_->Prepare(error)) << error;
        venue_->Start();
        // Lets the room open and settle before the logins.
        loop_.Advance(10);
        tech_ = Login("tech");
        amy_ = Login("amy");
    }

    ~VenueFuzz() override {
        venue_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Drives the manual loop in 20 ms steps, at most 2000 of them (40 s of loop time), until the
    // handler's callback fires. A request that is never answered fails the expectation and returns
    // a default response.
    HttpResponse Call(HttpRequest request) {
        request.peer = "10.0.0.8";
        std::optional<HttpResponse> answer;
        venue_->Handle(request, [&answer](HttpResponse response) { answer = std::move(response); });
        for (int i = 0; i < 2000 && !answer; ++i) {
            loop_.Advance(20);
        }
        EXPECT_TRUE(answer) << request.method << ' ' << request.target;
        return answer.value_or(HttpResponse{});
    }
    // Spins the posted queue with real sleeps instead of advancing time, waiting for the answer.
    // It returns "melvaro_session=..." cut at the first ';' so that cookie attributes are dropped,
    // or an empty string if no session cookie was set.
    std::string Login(const std::string& user) {
        HttpRequest request{"POST", "/api/login", "",
                            "",     "",           "{\"user\":\"" + user + "\",\"password\":\"pw\"}",
                            ""};
        std::optional<HttpResponse> answer;
        venue_->Handle(request, [&answer](HttpResponse response) { answer = std::move(response); });
        while (!answer) {
            loop_.RunPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const auto& [name, value] : answer->headers) {
            if (name == "Set-Cookie" && value.starts_with("melvaro_session=")) {
                return value.substr(0, value.find(';'));
            }
        }
        return {};
    }

    std::filesystem::path dir_;
    ManualLoop loop_;
    Line line_;
    std::optional<Venue> venue_;
    std::string tech_, amy_;
};

TEST_F(VenueFuzz, MutatedRequestsGetAnAnswerOfTheApi) {
    ASSERT_FALSE(tech_.empty());
    const std::vector<HttpRequest> seeds = {
        {"PATCH", "/api/rooms/a/parameters", "", "", "",
         R"({"micVolume":"-10 dB","keyShift":"b2","outputMix[0].micShare":"#50","effectProgram[1].bass":-1.5})",
         ""},
        {"PUT", "/api/rooms/a/set", "", "", "", "micVolume = -20\n[micTone.0]\nbass = 3\n", ""},
        {"GET", "/api/audit?room=a&limit=5", "", "", "", "", ""},
        {"GET", "/api/rooms/a", "", "", "", "", ""},
        {"POST", "/api/rooms/a/read", "", "", "", "", ""},
    };
    std::mt19937 random(16);
    const std::set<int> statuses = {200, 400, 401, 403, 404, 405, 409, 502, 504};
    // 1500 rounds. Each takes a random seed request, uses amy's cookie one time in four, and
    // mutates either the body or the target, never both.
    for (int i = 0; i < 1500; ++i) {
        HttpRequest request = seeds[random() % seeds.size()];
        request.cookie = random() % 4 == 0 ? amy_ : tech_;
        if (random() % 2) {
            request.body = Mutate(request.body, random);
        } else {
            request.target = Mutate(request.target, random);
        }
        const HttpResponse response = Call(request);
        EXPECT_TRUE(statuses.contains(response.status)) << response.status << ' ' << request.target;
        // Only answers labelled as JSON must parse; other content types are counted by status
        // alone.
        if (response.contentType == "application/json") {
            boost::system::error_code error;
            boost::json::parse(response.body, error);
            EXPECT_FALSE(error) << response.body;
        }
    }
}

TEST_F(VenueFuzz, MutatedLiveMessagesAndConfigurationsAreRefusedCleanly) {
    Client client;
    HttpRequest upgrade{"GET", "/api/live", tech_, "http://h", "h", "", "10.0.0.8"};
    Venue::LiveSession session;
    // The test requires AcceptLive to return false here before the filled session is handed to
    // LiveOpened.
    ASSERT_FALSE(venue_->AcceptLive(upgrade, false, session));
    venue_->LiveOpened(client, session);
    std::mt19937 random(61);
    const std::string seed =
        R"({"type":"set","room":"a","values":{"micVolume":"-12 dB","keyShift":"#2"}})";
    for (int i = 0; i < 1500; ++i) {
        venue_->LiveMessage(client, Mutate(seed, random));
        // 20 ms per message gives the echoing device time to answer before the next one.
        loop_.Advance(20);
    }
    venue_->LiveClosed(client);
    // Every message the client received, errors included, must be well-formed JSON.
    for (const std::string& message : client.got) {
        boost::system::error_code error;
        boost::json::parse(message, error);
        EXPECT_FALSE(error) << message;
    }
    const std::string config = "listen = [\"127.0.0.1:8080\"]\nusers = \"u\"\n[[room]]\nname = "
                               "\"a\"\ntitle = \"T\"\nport = \"/dev/x\"\n[staff]\nmicVolume = "
                               "[\"-30 dB\", \"0 dB\"]\nkeyShift = true\n";
    for (int i = 0; i < 1500; ++i) {
        const ConfigResult result = ParseConfig(Mutate(config, random), "f.toml");
        // A refused configuration must name the file first, as "f.toml:", whatever the mutation
        // broke.
        if (!result.config) {
            EXPECT_TRUE(result.error.starts_with("f.toml:")) << result.error;
        }
    }
}

} // namespace
} // namespace melvaro::venue
