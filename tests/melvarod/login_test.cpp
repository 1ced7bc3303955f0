// Logins under attack: attempts are counted before their check, one user's
// failures lock no one else, a browser that logged in before keeps its own
// allowance, locks are bounded, and a user's sessions are too.

#include <algorithm>

#include "venue_fixture.h"

namespace melvaro::venue {
namespace {

// Adds to VenueTest a way to have many logins in flight at once, and a way to give a request its
// peer address and host.
class Logins : public VenueTest {
protected:
    // Attempts sent at once, answered in any order: the statuses in the
    // order they were sent.
    std::vector<int> Send(const std::vector<HttpRequest>& requests) {
        // A status of 0 means "not answered yet", so the wait below needs every real answer to be
        // nonzero.
        std::vector<int> statuses(requests.size(), 0);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // All requests are handed over before any answer is awaited. Each callback writes only
            // its own slot, and `statuses` outlives them because Send does not return until every
            // slot is filled.
            venue_->Handle(requests[i], [&statuses, i](HttpResponse response) {
                statuses[i] = response.status;
            });
        }
        Wait([&] { return std::find(statuses.begin(), statuses.end(), 0) == statuses.end(); });
        return statuses;
    }
    // Takes the request by value, so the caller's request is left as it was and a changed copy
    // comes back.
    static HttpRequest From(HttpRequest request, const std::string& peer) {
        request.peer = peer;
        request.host = "venue:8080";
        return request;
    }
};

TEST_F(Logins, ABurstOfGuessesGetsFiveChecksAndARightGuessInItDoesNotLogIn) {
    Open();
    std::vector<HttpRequest> burst;
    for (int i = 0; i < 40; ++i) {
        burst.push_back(From(LoginRequest("tech", "guess " + std::to_string(i)),
                             "10.0.1." + std::to_string(i % 7)));
    }
    // The right password, from an address not used above, goes in at index 20, making 41 requests
    // in all.
    burst.insert(burst.begin() + 20, From(LoginRequest("tech", "pw"), "10.0.2.1"));
    const std::vector<int> statuses = Send(burst);
    // 5 checked plus 36 refused is 41, so every request got one of the two answers. The correct
    // guess at index 20 is expected among the refusals.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 36);
    EXPECT_EQ(statuses[20], 429);
}

TEST_F(Logins, OneUsersFailuresLockNoOneElseBehindTheSameAddress) {
    Open();
    // Six failures for tech alone, all from one address.
    for (int i = 0; i < 6; ++i) {
        Call(From(LoginRequest("tech", "typo"), "192.168.1.1"));
    }
    EXPECT_EQ(Call(From(LoginRequest("tech", "pw"), "192.168.1.1")).status, 429);
    EXPECT_EQ(Call(From(LoginRequest("amy", "pw"), "192.168.1.1")).status, 200);
}

TEST_F(Logins, ABrowserThatLoggedInBeforeGetsInWhileItsNameIsUnderAttack) {
    Open();
    const HttpResponse first = Call(LoginRequest("tech", "pw"));
    const std::string device = SetCookie(first, "melvaro_device");
    ASSERT_FALSE(device.empty());
    // Looks at every header whose value sets the device cookie and checks its attributes.
    for (const auto& [name, value] : first.headers) {
        if (value.starts_with("melvaro_device=")) {
            EXPECT_NE(value.find("; HttpOnly"), std::string::npos);
            EXPECT_NE(value.find("; Path=/api/login"), std::string::npos);
        }
    }
    // Eight guesses from a different address lock tech's name for browsers without the cookie.
    for (int i = 0; i < 8; ++i) {
        Call(From(LoginRequest("tech", "guess"), "203.0.113.5"));
    }
    EXPECT_EQ(Call(LoginRequest("tech", "pw")).status, 429);
    EXPECT_EQ(Call(LoginRequest("tech", "pw", device)).status, 200);
    // The cookie is for its user, and forged ones count for nothing.
    EXPECT_EQ(Call(LoginRequest("tech", "pw", device + "0")).status, 429);
    // Keeps everything from the first ':' of the cookie and puts amy's name in front of it, so the
    // cookie is presented for another user.
    const std::string otherUser = "melvaro_device=amy" + device.substr(device.find(':'));
    EXPECT_EQ(Call(LoginRequest("amy", "pw", otherUser)).status, 200); // amy is not locked
    EXPECT_EQ(Call(LoginRequest("tech", "pw", otherUser)).status, 429);
    // Guessing with a stolen device cookie is throttled on that cookie.
    std::vector<HttpRequest> burst(10, LoginRequest("tech", "guess", device));
    // The stolen cookie's own allowance is five checks. The other five guesses are refused.
    const std::vector<int> statuses = Send(burst);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
}

TEST_F(Logins, NoLockLastsLongerThanFifteenMinutes) {
    Open();
    int longest = 0;
    for (int round = 0; round < 12; ++round) {
        HttpResponse response;
        // After each lock expires, wrong guesses are checked again until the next lock.
        do {
            response = Call(LoginRequest("tech", "guess"));
        } while (response.status == 401);
        ASSERT_EQ(response.status, 429);
        int wait = 0;
        for (const auto& [name, value] : response.headers) {
            // Takes the last Retry-After header. If there is none, wait stays 0.
            wait = name == "Retry-After" ? std::stoi(value) : wait;
        }
        longest = std::max(longest, wait);
        EXPECT_LE(wait, 15 * 60);
        // Retry-After is in seconds, and the loop counts in milliseconds.
        loop_.Advance(static_cast<std::int64_t>(wait) * 1000);
    }
    // The lock lengths must reach the cap exactly over the twelve rounds, not just stay under it.
    EXPECT_EQ(longest, 15 * 60);
    EXPECT_EQ(Call(LoginRequest("tech", "pw")).status, 200);
}

TEST_F(Logins, TheTwentyFirstSessionOfAUserEndsTheOldest) {
    Open();
    const std::string oldest = Login("tech");
    const auto socket = Live(oldest);
    std::vector<std::string> later;
    for (std::size_t i = 0; i < SessionStore::kMostPerUser; ++i) {
        // Each later session is created at least 1 ms after the one before, so the first one is
        // the unique oldest.
        loop_.Advance(1);
        later.push_back(Login("tech"));
    }
    EXPECT_TRUE(socket->closed);
    EXPECT_EQ(Call(Request("GET", "/api/me", oldest)).status, 401);
    for (const std::string& session : later) {
        EXPECT_EQ(Call(Request("GET", "/api/me", session)).status, 200);
    }
    EXPECT_FALSE(Login("amy").empty()); // other users' sessions are their own
}

TEST_F(Logins, AProxysForwardedAddressIsBelievedOnlyFromATrustedProxy) {
    config_.trustedProxies = {"127.0.0.1"};
    Open();
    const std::string tech = Login("tech");
    const auto patch = [&](const std::string& peer, const std::string& forwarded,
                           const std::string& reading) {
        HttpRequest request = Request("PATCH", "/api/rooms/a/parameters", tech,
                                      R"({"micVolume":")" + reading + "\"}");
        request.peer = peer;
        request.forwardedFor = forwarded;
        ASSERT_EQ(Call(request).status, 200);
    };
    patch("127.0.0.1", "198.51.100.7", "-20 dB");
    patch("127.0.0.1", "6.6.6.6, 198.51.100.8, 127.0.0.1", "-21 dB");
    // The peer is not a trusted proxy, so its forwarded header is ignored and the peer itself is
    // recorded.
    patch("10.9.9.9", "198.51.100.9", "-22 dB");
    const std::string audit = Call(Request("GET", "/api/audit", tech)).body;
    for (const char* address : {"198.51.100.7", "198.51.100.8", "10.9.9.9"}) {
        EXPECT_NE(audit.find(std::string("\"address\":\"") + address + "\""), std::string::npos)
            << address << " in " << audit;
    }
    // Neither the ignored header's address nor the leftmost entry of the chain may appear anywhere
    // in the audit.
    EXPECT_EQ(audit.find("198.51.100.9"), std::string::npos);
    EXPECT_EQ(audit.find("6.6.6.6"), std::string::npos);
}

} // namespace
} // namespace melvaro::venue
