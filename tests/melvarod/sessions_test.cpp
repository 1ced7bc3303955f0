// The login throttle's counters on their own; the venue's use of them is in
// login_test.cpp.

#include <gtest/gtest.h>

#include "melvarod/sessions.h"

namespace melvaro::venue {
namespace {

TEST(LoginThrottle, FiveAttemptsLockTheNameTheLockDoublesAndEndsAtFifteenMinutes) {
    LoginThrottle throttle;
    const LoginThrottle::Keys ann{"ann", "10.0.0.1", ""};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(throttle.Attempt(ann, 0), 0) << i;
    }
    EXPECT_EQ(throttle.Attempt({"ann", "10.0.0.9", ""}, 0), 30);     // the name, from anywhere
    EXPECT_EQ(throttle.Attempt({"bob", "10.0.0.1", ""}, 0), 0);      // not others at its address
    EXPECT_EQ(throttle.Attempt({"ann", "10.0.0.9", "ann:1"}, 0), 0); // a device of its own
    std::int64_t now = 30'000;
    for (const int lock : {60, 120, 240, 480, 900, 900}) {
        EXPECT_EQ(throttle.Attempt(ann, now), 0);
        EXPECT_EQ(throttle.Attempt(ann, now), lock);
        now += lock * 1000LL;
    }
    throttle.Succeeded(ann);
    EXPECT_EQ(throttle.Attempt(ann, now), 0);
}

} // namespace
} // namespace melvaro::venue
