// The live socket: the fan-out when clients leave in the middle of it, sets
// answered by id to the client that sent them, and sockets whose session
// ended.

#include <boost/json.hpp>

#include <cstdio>
#include <fstream>

#include "venue_fixture.h"

namespace melvaro::venue {
namespace {

namespace json = boost::json;

std::string Set(const std::string& values, const std::string& id = "") {
    return R"({"type":"set",)" + (id.empty() ? "" : R"("id":)" + id + ",") +
           R"("room":"a","values":)" + values + "}";
}

// A client dropped inside Send (the server does so with one whose queue is
// too long) while a message goes out to everyone, and another connecting in
// its place: everyone else still gets the message, once.
TEST_F(VenueTest, AClientDroppedInTheMiddleOfAFanOutSpoilsItForNoOne) {
    Open();
    const std::string tech = Login("tech");
    std::vector<std::unique_ptr<FakeClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(Live(tech));
    }
    std::unique_ptr<FakeClient> newcomer;
    for (int dropped : {1, 4}) {
        clients[dropped]->onSend = [&](FakeClient& self) {
            if (!self.closed) {
                self.Close();
                if (!newcomer) {
                    newcomer = Live(tech);
                }
            }
        };
    }
    for (auto& client : clients) {
        client->got.clear();
    }
    venue_->StateChanged(*venue_->FindRoom("a"));
    for (int i : {0, 2, 3, 5}) {
        EXPECT_EQ(clients[i]->With(R"("type":"state")").size(), 1u) << "client " << i;
    }
    EXPECT_EQ(venue_->LiveClients(), 5u);
    // The next fan-out reaches those left, and the newcomer.
    newcomer->got.clear();
    venue_->StateChanged(*venue_->FindRoom("a"));
    EXPECT_EQ(clients[0]->With(R"("type":"state")").size(), 2u);
    EXPECT_EQ(newcomer->With(R"("type":"state")").size(), 1u);
}

TEST_F(VenueTest, ASetWithAnIdIsAnsweredToItsClientAlone) {
    Open();
    const auto tech = Live(Login("tech"));
    const auto staff = Live(Login("amy"));
    tech->got.clear();
    staff->got.clear();
    venue_->LiveMessage(*tech, Set(R"({"micVolume":"-20 dB"})", "7"));
    Wait([&] { return !tech->With(R"("type":"ack")").empty(); });
    EXPECT_EQ(tech->With(R"("type":"ack")"), std::vector<std::string>{R"({"type":"ack","id":7})"});
    EXPECT_FALSE(staff->With(R"("type":"change")").empty()); // everyone hears of the change
    EXPECT_TRUE(staff->With(R"("type":"ack")").empty());

    struct Case {
        FakeClient* from;
        std::string message;
        std::string answer;
    } cases[] = {
        {staff.get(), Set(R"({"musicVolume":"-10 dB"})", "8"),
         R"({"type":"error","id":8,"error":"staff may not change musicVolume"})"},
        {staff.get(), Set(R"({"micVolume":"-40 dB"})", "9"),
         R"({"type":"error","id":9,"error":"micVolume: staff may set -30 dB to 0 dB"})"},
        {tech.get(), Set(R"({"micVolum":"-4 dB"})", "10"),
         R"("id":10,"error":"unknown parameter 'micVolum')"},
        {tech.get(), Set(R"({"micVolume":"-4 dB"})", "\"x\""),
         R"({"type":"error","error":"the id of a set must be a whole number"})"},
        {tech.get(), "not json", R"({"type":"error","error":"send {)"},
        // Without an id: refusals as before, and no ack.
        {staff.get(), Set(R"({"musicVolume":"-10 dB"})"),
         R"({"type":"error","error":"staff may not change musicVolume"})"},
        {tech.get(), Set(R"({"micVolume":"-21 dB"})"), ""},
    };
    for (const Case& c : cases) {
        FakeClient* other = c.from == tech.get() ? staff.get() : tech.get();
        c.from->got.clear();
        other->got.clear();
        venue_->LiveMessage(*c.from, c.message);
        loop_.Advance(50);
        const auto answers = c.from->With(R"("type":"error")");
        if (c.answer.empty()) {
            EXPECT_TRUE(answers.empty()) << c.message;
            EXPECT_TRUE(c.from->With(R"("type":"ack")").empty()) << c.message;
        } else {
            ASSERT_EQ(answers.size(), 1u) << c.message;
            EXPECT_NE(answers[0].find(c.answer), std::string::npos) << answers[0];
        }
        EXPECT_TRUE(other->With(R"("type":"error")").empty()) << c.message;
    }
}

// The device never answers: the set fails seconds later. By then its client
// left and another connected in the same place: the error is not the
// newcomer's.
TEST_F(VenueTest, ALateErrorGoesToItsOwnClientOnly) {
    Open();
    answering_ = false;
    const std::string tech = Login("tech");
    alignas(FakeClient) unsigned char place[sizeof(FakeClient)];
    auto* first = new (place) FakeClient(*venue_);
    {
        HttpRequest upgrade = Request("GET", "/api/live", tech);
        upgrade.host = "venue:8080";
        upgrade.origin = "http://venue:8080";
        Venue::LiveSession session;
        ASSERT_FALSE(venue_->AcceptLive(upgrade, false, session));
        venue_->LiveOpened(*first, session);
        venue_->LiveMessage(*first, Set(R"({"micVolume":"-20 dB"})", "1"));
        venue_->LiveMessage(*first, Set(R"({"micVolume":"-22 dB"})"));
        first->Close();
        first->~FakeClient();
        auto* second = new (place) FakeClient(*venue_);
        venue_->LiveOpened(*second, session);
        second->got.clear();
        loop_.Advance(10 * Room::kReplyMs);
        for (const std::string& message : second->got) {
            EXPECT_EQ(message.find(R"("type":"error")"), std::string::npos) << message;
        }
        second->Close();
        second->~FakeClient();
    }
}

TEST_F(VenueTest, SocketsCloseWithinASecondOfTheirSessionsEnd) {
    Open();
    const std::string tech = Login("tech"), amy = Login("amy"), other = Login("tech");
    const auto loggedOut = Live(tech);
    const auto kept = Live(other);
    const auto staff = Live(amy);
    Call(Request("POST", "/api/logout", tech));
    EXPECT_TRUE(loggedOut->closed);
    EXPECT_FALSE(kept->closed);

    // The technician is made staff in the users file: within a second the
    // socket closes, and its sets are refused meanwhile.
    ASSERT_TRUE(SaveUser(usersFile_, {"tech", Role::Staff, techHash_}).empty());
    venue_->LiveMessage(*kept, Set(R"({"musicVolume":"-10 dB"})", "3"));
    loop_.Advance(Venue::kTickMs);
    EXPECT_TRUE(kept->closed);
    EXPECT_FALSE(staff->closed);
    EXPECT_EQ(Call(Request("GET", "/api/me", other)).status, 401);

    // Removed from the file.
    {
        std::ofstream out(usersFile_, std::ios::trunc);
        out << "# nobody\n";
    }
    loop_.Advance(Venue::kTickMs);
    EXPECT_TRUE(staff->closed);
    EXPECT_EQ(venue_->LiveClients(), 0u);
}

TEST_F(VenueTest, ADemotedTechniciansSetIsRefusedOnceTheChangeIsSeen) {
    Open();
    const auto socket = Live(Login("tech"));
    ASSERT_TRUE(SaveUser(usersFile_, {"tech", Role::Staff, techHash_}).empty());
    loop_.Advance(Venue::kTickMs);
    const std::size_t written = line_.written.size();
    venue_->LiveMessage(*socket, Set(R"({"musicVolume":"-10 dB"})", "4"));
    loop_.Advance(50);
    EXPECT_EQ(line_.written.size(), written);
}

TEST_F(VenueTest, AnUnreadableUsersFileIsReportedOnceAndTheUsersKept) {
    Open();
    const std::string tech = Login("tech");
    {
        std::ofstream out(usersFile_, std::ios::trunc);
        out << "tech technician not-a-hash\n";
    }
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        loop_.Advance(Venue::kTickMs);
        EXPECT_EQ(Call(Request("GET", "/api/me", tech)).status, 200);
    }
    // Touched again with the same fault: still the one report.
    {
        std::ofstream out(usersFile_, std::ios::app);
        out << "";
    }
    loop_.Advance(Venue::kTickMs);
    const std::string log = testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t at = log.find("keeping the users"); at != std::string::npos;
         at = log.find("keeping the users", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_FALSE(Login("amy").empty());
}

} // namespace
} // namespace melvaro::venue
