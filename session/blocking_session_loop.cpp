/*
 * Runs posted tasks in arrival order and fires periodic timers through handler_, sleeping on a
 * condition variable until the earliest timer falls due or a task is posted. Post appends under
 * the mutex and wakes the waiter.
 */
#include "session/blocking_session_loop.h"

namespace melvaro {

BlockingSessionLoop::BlockingSessionLoop() : start_(Clock::now()) {}

std::int64_t BlockingSessionLoop::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

// Starting an id that already exists replaces its period and restarts its schedule from now.
void BlockingSessionLoop::StartTimer(int id, int periodMs) {
    timers_[id] = {periodMs, Clock::now() + std::chrono::milliseconds(periodMs)};
}

void BlockingSessionLoop::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
}

void BlockingSessionLoop::RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (next == timers_.end() || it->second.due < next->second.due) {
                    next = it;
                }
            }
            const auto ready = [this] { return !tasks_.empty(); };
            if (next == timers_.end()) {
                posted_.wait(lock, ready);
            } else if (!posted_.wait_until(lock, next->second.due, ready)) {
                // A timer fell due before any task came.
                const int id = next->first;
                // The next due time advances from the old due time, not from now: with a period of
                // 100 due at 1000, a firing at 1030 schedules 1100. Missed periods fire back to
                // back.
                next->second.due += std::chrono::milliseconds(next->second.period);
                // The lock is released before handler_ runs, so the handler can Post without
                // deadlocking on mutex_.
                lock.unlock();
                if (handler_) {
                    handler_(id);
                }
                continue;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace melvaro
