/*
 * Drives WindowTimers with a FakeClock so that expiries happen exactly when the test advances
 * time. The tests check repetition, replacement by re-setting an id, changes made from inside a
 * handler, ordering across several tables, destruction during another table's callback, firing by
 * hand and the minimum interval. Each LoggingWindow records (clock time, id) for every expiry and
 * then calls its optional onFire hook. The last test uses no fake clock and waits on the real Qt
 * event loop instead.
 */
#include "platform/fake_clock.h"
#include "platform/window_timers.h"

#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

namespace {

// A window's timer table that logs (time, id) of every expiry.
struct LoggingWindow {
    // The callback captures this, so it reads fired and onFire at expiry time, not at
    // construction.
    explicit LoggingWindow(pf::FakeClock& clock)
        : timers([this, &clock](int id) {
              fired.emplace_back(clock.Now(), id);
              if (onFire)
                  onFire(id);
          }) {}
    std::vector<std::pair<std::int64_t, int>> fired;
    std::function<void(int)> onFire;
    // Declared last, so it is destroyed first, before the log and hook its callback writes to.
    pf::WindowTimers timers;
};

using Log = std::vector<std::pair<std::int64_t, int>>;

} // namespace

TEST(WindowTimers, ATimerRepeatsUntilKilled) {
    pf::FakeClock clock;
    LoggingWindow window(clock);
    window.timers.Set(3, 500);
    clock.Advance(499);
    EXPECT_TRUE(window.fired.empty());
    // Time runs from 499 to 1500, giving expiries at 500, 1000 and 1500, each exactly one interval
    // after the last.
    clock.Advance(1001);
    EXPECT_EQ(window.fired, (Log{{500, 3}, {1000, 3}, {1500, 3}}));
    EXPECT_TRUE(window.timers.Kill(3));
    clock.Advance(5000);
    EXPECT_EQ(window.fired.size(), 3u);
    // Kill reports false for an id that is no longer running.
    EXPECT_FALSE(window.timers.Kill(3));
}

TEST(WindowTimers, SettingARunningIdReplacesIt) {
    pf::FakeClock clock;
    LoggingWindow window(clock);
    window.timers.Set(100, 100);
    clock.Advance(60);
    // Re-set at 60, so the next expiry moves from 100 to 160.
    window.timers.Set(100, 100); // restarts the wait
    clock.Advance(60);
    EXPECT_TRUE(window.fired.empty());
    clock.Advance(40);
    EXPECT_EQ(window.fired, (Log{{160, 100}}));
    window.timers.Set(100, 300); // and takes the new interval
    EXPECT_EQ(window.timers.Interval(100), 300);
}

TEST(WindowTimers, HandlersMayKillAndSetTimersWhileTimeRuns) {
    pf::FakeClock clock;
    LoggingWindow window(clock);
    // The balloon's pattern: the delay timer kills itself and starts a watch timer.
    window.onFire = [&](int id) {
        if (id == 100) {
            window.timers.Kill(100);
            window.timers.Set(101, 500);
        } else if (id == 101 && clock.Now() >= 1100) {
            window.timers.Kill(101);
        }
    };
    window.timers.Set(100, 100);
    clock.Advance(3000);
    // Timer 100 fires at 100 and swaps itself for 101; 101 then fires at 600 and at 1100, where
    // the hook kills it.
    EXPECT_EQ(window.fired, (Log{{100, 100}, {600, 101}, {1100, 101}}));
    EXPECT_FALSE(window.timers.IsRunning(100));
    EXPECT_FALSE(window.timers.IsRunning(101));
}

TEST(WindowTimers, TimersOfSeveralWindowsExpireInTimeOrder) {
    pf::FakeClock clock;
    LoggingWindow a(clock);
    LoggingWindow b(clock);
    Log order;
    a.onFire = [&](int id) { order.emplace_back(clock.Now(), id); };
    b.onFire = [&](int id) { order.emplace_back(clock.Now(), id); };
    a.timers.Set(1, 300);
    b.timers.Set(2, 200);
    a.timers.Set(4, 100);
    clock.Advance(300);
    // Timer 4 fires at 100, 200 and 300; where two timers share an instant, 2 comes before 4 and 1
    // before 4.
    EXPECT_EQ(order, (Log{{100, 4}, {200, 2}, {200, 4}, {300, 1}, {300, 4}}));
}

TEST(WindowTimers, AWindowDestroyedByAnotherWindowsTimerStopsItsTimers) {
    pf::FakeClock clock;
    LoggingWindow killer(clock);
    auto victim = std::make_unique<LoggingWindow>(clock);
    victim->timers.Set(1, 200);
    killer.onFire = [&](int) { victim.reset(); };
    killer.timers.Set(9, 100);
    // The killer fires at 100 and destroys the victim before the victim's own first expiry at 200.
    clock.Advance(1000); // must not touch the destroyed table
    EXPECT_EQ(victim, nullptr);
}

TEST(WindowTimers, FiringByHandRunsOnlyARunningTimer) {
    pf::FakeClock clock;
    LoggingWindow window(clock);
    EXPECT_FALSE(window.timers.Fire(3));
    window.timers.Set(3, 500);
    // Fires at once, at clock time 0, outside the schedule, and returns true only because id 3 is
    // running.
    EXPECT_TRUE(window.timers.Fire(3));
    EXPECT_EQ(window.fired, (Log{{0, 3}}));
    EXPECT_TRUE(window.timers.IsRunning(3)) << "firing by hand does not stop a repeating timer";
}

TEST(WindowTimers, ZeroIntervalIsRaisedToTheMinimum) {
    pf::FakeClock clock;
    LoggingWindow window(clock);
    window.timers.Set(1, 0);
    EXPECT_EQ(window.timers.Interval(1), pf::WindowTimers::kMinimumInterval);
    clock.Advance(25);
    // Two expiries within 25 ms put the minimum above 25/3 and at most 12.5.
    EXPECT_EQ(window.fired.size(), 2u);
}

TEST(WindowTimers, WithoutAFakeClockTimersRunOnTheEventLoop) {
    int count = 0;
    pf::WindowTimers timers([&](int id) {
        EXPECT_EQ(id, 7);
        ++count;
    });
    timers.Set(7, 10);
    // qWaitFor spins the event loop for up to 5000 ms until two real expiries have arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count >= 2; }, 5000));
    EXPECT_TRUE(timers.Kill(7));
    EXPECT_FALSE(timers.IsRunning(7));
}
