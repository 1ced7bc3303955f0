/*
 * A test loop with a simulated clock. StartTimer records each timer's period and due time, and
 * Advance moves the clock forward. Advance fires due timers in order and runs posted tasks after
 * each one. Fire calls the handler directly. Post may be called from any thread; RunUntil drains
 * posted tasks in real time until a condition holds or a deadline passes.
 */
#include "session/manual_session_loop.h"

#include <limits>

namespace melvaro {

void ManualSessionLoop::StartTimer(int id, int periodMs) {
    // Restarting an id replaces its due time and its place in the tie order.
    timers_[id] = {periodMs, now_ + periodMs, ++order_};
}

void ManualSessionLoop::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

int ManualSessionLoop::Period(int id) const {
    const auto it = timers_.find(id);
    return it == timers_.end() ? -1 : it->second.period;
}

// Calls the handler without moving the clock or rescheduling.
bool ManualSessionLoop::Fire(int id) {
    if (!timers_.contains(id)) {
        return false;
    }
    if (handler_) {
        handler_(id);
    }
    return true;
}

void ManualSessionLoop::Advance(std::int64_t ms) {
    const std::int64_t end = now_ + ms;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // Equal due times go by order: the timer started or fired longest ago comes first.
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order)) {
                next = it;
            }
        }
        if (next == timers_.end() || next->second.due > end) {
            break;
        }
        now_ = next->second.due;
        // Period 100 started at 0: Advance(250) fires it at 100 and 200, leaving it due at 300.
        next->second.due += next->second.period;
        next->second.order = ++order_;
        const int id = next->first;
        if (handler_) {
            handler_(id);
        }
        // Tasks a handler posted run before the next timer is picked.
        RunPosted();
    }
    now_ = end;
}

int ManualSessionLoop::RunPosted() {
    int ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return ran;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs unlocked, so it may Post again.
        task();
        ++ran;
    }
}

bool ManualSessionLoop::RunUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
                // On timeout the result is whatever done() says then.
                return done();
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    return true;
}

} // namespace melvaro
