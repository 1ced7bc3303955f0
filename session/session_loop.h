#pragma once

#include <cstdint>
#include <functional>

namespace melvaro {

// Everything a DeviceSession needs of the thread it lives on: a millisecond
// clock, timers addressed by the session's own ids, and a way for other
// threads (the link's worker, the thread that opens a network port) to hand
// work over. One loop serves one session: the ids are the session's.
//
// Every call below except Post is made on the loop's thread, and the loop
// calls the timer handler and every posted task on that thread, never from
// inside StartTimer, StopTimer or Post.
//
// Front ends:
//   window   app/window_session_loop (the window's timer table, so a test's
//            FakeClock drives it; Post queues onto the window thread);
//   ctl      session/blocking_session_loop (std::chrono, a condition
//            variable, RunUntil);
//   tests    session/manual_session_loop (time moves only when told);
//   service  one loop per session on a Boost.Asio io_context: a
//            steady_timer per id, Post = asio::post(io_context, task).
class SessionLoop {
public:
    using TimerHandler = std::function<void(int id)>;
    using Task = std::function<void()>;

    virtual ~SessionLoop() = default;

    // Monotonic milliseconds; only differences are used.
    virtual std::int64_t NowMs() const = 0;

    // Who hears the timers; the session installs itself once, at construction.
    virtual void SetTimerHandler(TimerHandler handler) = 0;

    // A timer repeats every `periodMs` until stopped, as window timers do;
    // starting an id that runs replaces it, counted from now.
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;
    virtual bool IsTimerRunning(int id) const = 0;

    // Any thread: runs `task` later on the loop's thread, in the order posted.
    // A loop that is shutting down may drop tasks; the session never relies
    // on a posted task running after it is gone.
    virtual void Post(Task task) = 0;
};

} // namespace melvaro
