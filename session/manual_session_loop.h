#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "session/session_loop.h"

namespace melvaro {

// A loop whose time moves only when told: tests fire a timer by hand or move
// time on, and run what other threads posted when they choose.
class ManualSessionLoop final : public SessionLoop {
public:
    std::int64_t NowMs() const override { return now_; }
    void SetTimerHandler(TimerHandler handler) override { handler_ = std::move(handler); }
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override { timers_.erase(id); }
    bool IsTimerRunning(int id) const override { return timers_.contains(id); }
    void Post(Task task) override;

    // The period of a running timer, -1 when it does not run.
    int Period(int id) const;
    // As if the timer expired now; false (and no call) when it does not run.
    bool Fire(int id);
    // Moves time on, firing every timer that falls due on the way in time
    // order (a repeating one as often as it falls due).
    void Advance(std::int64_t ms);
    // Runs posted tasks (those they post too) until none is left; how many ran.
    int RunPosted();
    // Runs posted tasks as they come, until `done` or `timeout` of real time:
    // for tests whose bytes come from a real link.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    struct Timer {
        int period;
        std::int64_t due;
        std::uint64_t order;
    };
    TimerHandler handler_;
    std::map<int, Timer> timers_;
    std::int64_t now_ = 0;
    std::uint64_t order_ = 0;

    // Guards tasks_ (posted from any thread).
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
};

} // namespace melvaro
