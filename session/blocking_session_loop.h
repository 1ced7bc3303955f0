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

// A plain loop for a program that waits for its device and nothing else
// (melvaro-ctl): RunUntil runs posted tasks and due timers on the calling
// thread until the front end's condition holds. Real time, no polling: it
// sleeps until the next timer or the next posted task.
class BlockingSessionLoop final : public SessionLoop {
public:
    BlockingSessionLoop();

    std::int64_t NowMs() const override;
    void SetTimerHandler(TimerHandler handler) override { handler_ = std::move(handler); }
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override { timers_.erase(id); }
    bool IsTimerRunning(int id) const override { return timers_.contains(id); }
    void Post(Task task) override;

    // Runs until `done` holds (checked before each wait and after each task
    // or timer). Without a timer or a task to come it would wait for ever:
    // the front end starts an exchange (whose reply timer runs) first.
    void RunUntil(const std::function<bool()>& done);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        int period;
        Clock::time_point due;
    };
    TimerHandler handler_;
    std::map<int, Timer> timers_; // loop thread only
    Clock::time_point start_;

    // Guards tasks_ (posted from any thread).
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
};

} // namespace melvaro
