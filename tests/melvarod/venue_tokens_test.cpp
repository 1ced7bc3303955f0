// API tokens against a venue without a network (venue_fixture.h).

#include <boost/json.hpp>

#include <fstream>

#include "melvarod/database.h"
#include "venue_fixture.h"

namespace melvaro::venue {
namespace {

namespace json = boost::json;

// Fixture helpers that make a token through a session cookie and then call the HTTP API and the
// live socket with only that token. The token is sent as "Bearer <secret>" in the authorization
// field, and no cookie goes with it.
class TokensTest : public VenueTest {
protected:
    // A new token's secret and id, made by the session `cookie`.
    std::pair<std::string, std::int64_t> Make(const std::string& cookie, const std::string& name) {
        // The name is placed straight into the JSON body. A created token must answer 201 with the
        // secret under "token" and the row id under "id". The id is what DELETE /api/tokens/<id>
        // takes later.
        const HttpResponse made =
            Call(Request("POST", "/api/tokens", cookie, R"({"name":")" + name + "\"}"));
        EXPECT_EQ(made.status, 201) << made.body;
        const json::object answer = json::parse(made.body).as_object();
        return {std::string(answer.at("token").as_string()), answer.at("id").as_int64()};
    }
    HttpResponse With(const std::string& token, std::string method, std::string target,
                      std::string body = "") {
        // The cookie is left empty, so the Authorization header alone identifies the caller.
        HttpRequest request = Request(std::move(method), std::move(target), "", std::move(body));
        request.authorization = "Bearer " + token;
        return Call(std::move(request));
    }
    std::unique_ptr<FakeClient> LiveWith(const std::string& token) {
        // Host and peer are filled as a real upgrade would carry them. No Origin is set, and the
        // live test relies on a token upgrade being accepted without one.
        HttpRequest upgrade = Request("GET", "/api/live");
        upgrade.authorization = "Bearer " + token;
        upgrade.host = "venue:8080";
        upgrade.peer = "10.0.0.9";
        Venue::LiveSession session;
        // A returned refusal means the upgrade was turned down; an empty result means it was
        // accepted and `session` was filled in. A refusal fails the test and yields a null client,
        // which callers check with ASSERT_TRUE.
        if (auto refused = venue_->AcceptLive(upgrade, false, session)) {
            ADD_FAILURE() << refused->status << ' ' << refused->body;
            return nullptr;
        }
        auto client = std::make_unique<FakeClient>(*venue_);
        // Binds the fake client to the accepted session, so the venue can push messages to it and
        // later close it.
        venue_->LiveOpened(*client, session);
        return client;
    }
};

// The secret starts with "mvt_" and is shown only in the creation reply. The list shows the name
// but not the secret, and the tokens table keeps a value that contains neither the whole secret
// nor its part after the prefix. The token then works until it is deleted.
TEST_F(TokensTest, MadeShownOnceKeptAsAHashUsedAndRevoked) {
    Open();
    const std::string tech = Login("tech");
    const auto [secret, id] = Make(tech, "ha");
    EXPECT_TRUE(secret.starts_with("mvt_"));

    // Neither the list nor the database holds the secret.
    const HttpResponse list = Call(Request("GET", "/api/tokens", tech));
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body.find(secret), std::string::npos);
    EXPECT_NE(list.body.find("\"name\":\"ha\""), std::string::npos) << list.body;
    Database::Statement& rows = venue_->Memory().Prepare("SELECT hash, name FROM tokens");
    ASSERT_TRUE(rows.Step());
    EXPECT_NE(rows.Text(0), secret);
    // substr(4) drops the four-character "mvt_" prefix, so even the part after the prefix must not
    // appear in the stored column.
    EXPECT_EQ(rows.Text(0).find(secret.substr(4)), std::string::npos);
    rows.Done();

    // Reading room "a" needs only the Bearer token; no cookie is sent.
    EXPECT_EQ(With(secret, "GET", "/api/rooms/a").status, 200);
    // A token is no cookie: a page elsewhere cannot make a browser send it,
    // so its changes need no Origin of this server.
    HttpRequest foreign =
        Request("PATCH", "/api/rooms/a/parameters", "", R"({"micVolume":"-10 dB"})");
    foreign.authorization = "Bearer " + secret;
    foreign.origin = "http://elsewhere";
    EXPECT_EQ(Call(foreign).status, 200);
    // A token that decides alone: a valid cookie beside a wrong token opens nothing.
    HttpRequest both = Request("GET", "/api/me", tech);
    // Only the header is wrong here; the cookie on the same request is a valid session. The 401
    // shows that a present Authorization header is judged without falling back to the cookie.
    both.authorization = "Bearer mvt_0000";
    EXPECT_EQ(Call(both).status, 401);

    EXPECT_EQ(Call(Request("DELETE", "/api/tokens/" + std::to_string(id), tech)).status, 200);
    // After revocation the same secret is refused at once. The second DELETE gives 404 because the
    // id no longer exists.
    EXPECT_EQ(With(secret, "GET", "/api/rooms/a").status, 401);
    EXPECT_EQ(Call(Request("DELETE", "/api/tokens/" + std::to_string(id), tech)).status, 404);
}

// The name field is rejected with 400 when it is missing, empty, whitespace only, not a string,
// contains a newline, or the body is not JSON. Creating a token without a session gives 401 rather
// than 400.
TEST_F(TokensTest, NamesAreChecked) {
    Open();
    const std::string tech = Login("tech");
    for (const char* body : {"{}", R"({"name":""})", R"({"name":"  "})", R"({"name":7})",
                             R"({"name":"a\nb"})", "not json"}) {
        EXPECT_EQ(Call(Request("POST", "/api/tokens", tech, body)).status, 400) << body;
    }
    EXPECT_EQ(Call(Request("POST", "/api/tokens", "", R"({"name":"x"})")).status, 401);
}

// A token carries no copy of its owner's rights. Each request is checked against the user's role
// and limits as the users file stands now: as staff, amy may set -10 dB but not -40 dB, and may
// not read a whole set.
TEST_F(TokensTest, ActWithTheUsersRoleAndLimitsAsTheyAreNow) {
    Open();
    const std::string amy = Login("amy"), tech = Login("tech");
    const auto [staff, staffId] = Make(amy, "phone");
    const auto [techToken, techId] = Make(tech, "laptop");

    EXPECT_EQ(With(staff, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-10 dB"})").status,
              200);
    const HttpResponse tooLoud =
        With(staff, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-40 dB"})");
    EXPECT_EQ(tooLoud.status, 403);
    EXPECT_EQ(With(staff, "POST", "/api/rooms/a/read").status, 403);

    // Staff see and revoke their own tokens only.
    const HttpResponse own = With(staff, "GET", "/api/tokens");
    // Staff list only their own tokens, while the technician's list also shows amy's "phone".
    // Deleting someone else's token answers 404, the same as a missing id.
    EXPECT_EQ(own.body.find("laptop"), std::string::npos) << own.body;
    EXPECT_NE(With(techToken, "GET", "/api/tokens").body.find("phone"), std::string::npos);
    EXPECT_EQ(With(staff, "DELETE", "/api/tokens/" + std::to_string(techId)).status, 404);

    // Made a technician: the same token reads whole sets.
    ASSERT_TRUE(SaveUser(usersFile_, {"amy", Role::Technician, techHash_}).empty());
    loop_.Advance(Venue::kTickMs);
    EXPECT_EQ(With(staff, "POST", "/api/rooms/a/read").status, 200);

    // Removed from the users file: the token ends with her.
    {
        // Truncating and rewriting the file keeps only the technician, so amy no longer exists as
        // a user.
        std::ofstream out(usersFile_, std::ios::trunc);
        out << "tech technician " << techHash_ << "\n";
    }
    loop_.Advance(Venue::kTickMs);
    // Removing the user ends her tokens too: her token gets 401 and her "phone" entry leaves the
    // technician's list. The technician's own token keeps working.
    EXPECT_EQ(With(staff, "GET", "/api/me").status, 401);
    EXPECT_EQ(With(techToken, "GET", "/api/tokens").body.find("phone"), std::string::npos);
    EXPECT_EQ(With(techToken, "GET", "/api/me").status, 200);
}

// Two changes are made with one token, one by an HTTP PATCH and one by a live "set" message. Both
// must appear in the audit under the user string "tech (token <id>: ha)".
TEST_F(TokensTest, TheAuditNamesUserAndToken) {
    Open();
    const auto [secret, id] = Make(Login("tech"), "ha");
    ASSERT_EQ(With(secret, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-12 dB"})").status,
              200);
    const auto socket = LiveWith(secret);
    ASSERT_TRUE(socket);
    venue_->LiveMessage(*socket,
                        R"({"type":"set","id":1,"room":"a","values":{"musicVolume":"-9 dB"}})");
    // Waits for the ack before reading the audit, so the live change has been applied and
    // recorded.
    Wait([&] { return !socket->With("\"ack\"").empty(); });
    const HttpResponse audit = With(secret, "GET", "/api/audit");
    const std::string who = "tech (token " + std::to_string(id) + ": ha)";
    std::size_t named = 0;
    const json::value entries = json::parse(audit.body);
    ASSERT_TRUE(entries.is_array()) << audit.body;
    for (const json::value& entry : entries.as_array()) {
        // The comparison's bool adds 1 for each matching entry, so `named` counts the entries that
        // name both the user and the token.
        named += entry.at("user").as_string() == who;
    }
    EXPECT_EQ(named, 2u) << audit.body;
}

// A token's socket outlives the tick that checks sessions. Deleting its token closes it at the
// next tick, while a socket on another token of the same user stays open.
TEST_F(TokensTest, LiveSocketTakesATokenWithoutOriginAndClosesWhenItIsRevoked) {
    Open();
    const std::string tech = Login("tech");
    const auto [secret, id] = Make(tech, "window");
    const auto [other, otherId] = Make(tech, "script");
    const auto socket = LiveWith(secret);
    const auto kept = LiveWith(other);
    ASSERT_TRUE(socket && kept);
    // An accepted socket is sent a "room" message straight away.
    EXPECT_FALSE(socket->With("\"type\":\"room\"").empty());
    // A second passes: a token's socket is no session that expires at the tick.
    loop_.Advance(Venue::kTickMs);
    EXPECT_FALSE(socket->closed);

    ASSERT_EQ(Call(Request("DELETE", "/api/tokens/" + std::to_string(id), tech)).status, 200);
    loop_.Advance(Venue::kTickMs);
    EXPECT_TRUE(socket->closed);
    EXPECT_FALSE(kept->closed);

    HttpRequest upgrade = Request("GET", "/api/live");
    upgrade.authorization = "Bearer " + secret;
    upgrade.host = "venue:8080";
    Venue::LiveSession session;
    // A new upgrade with the revoked secret is refused with 401 instead of being accepted.
    const auto refused = venue_->AcceptLive(upgrade, false, session);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

} // namespace
} // namespace melvaro::venue
