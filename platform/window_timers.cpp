/*
 * Runs one window's repeating timers, either as Qt timers or, while a FakeClock is installed, as
 * entries that the clock expires. Set replaces any timer with the same id and records either the
 * Qt timer id or a due time with a tie-break order. Expiries from both sources go through Fire,
 * which calls the handler only for an id that is still running. The destructor kills every timer
 * and detaches from the clock.
 */
#include "platform/window_timers.h"

#include "platform/fake_clock.h"

#include <QTimerEvent>

#include <algorithm>

namespace melvaro::platform {

WindowTimers::WindowTimers(Handler handler) : handler_(std::move(handler)) {}

WindowTimers::~WindowTimers() {
    KillAll();
    DetachFromClock();
}

void WindowTimers::Set(int id, int milliseconds) {
    // Killing first stops the old Qt timer, so one id never has two timers.
    Kill(id);
    Entry entry;
    entry.interval = std::max(milliseconds, kMinimumInterval);
    if (FakeClock* clock = FakeClock::Current()) {
        if (clock_ != clock) {
            DetachFromClock();
            clock_ = clock;
            clock_->Attach(this);
        }
        // For example, with Now() at 1000, Set(7, 5) raises the interval to 10 and makes the timer
        // due at 1010.
        entry.due = clock->Now() + entry.interval;
        entry.order = clock->NextOrder();
    } else {
        entry.qtTimer = startTimer(entry.interval, Qt::PreciseTimer);
    }
    entries_[id] = entry;
}

bool WindowTimers::Kill(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    if (it->second.qtTimer != 0)
        killTimer(it->second.qtTimer);
    entries_.erase(it);
    return true;
}

void WindowTimers::KillAll() {
    while (!entries_.empty())
        Kill(entries_.begin()->first);
}

bool WindowTimers::IsRunning(int id) const {
    return entries_.count(id) != 0;
}

int WindowTimers::Interval(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? -1 : it->second.interval;
}

bool WindowTimers::Fire(int id) {
    if (!IsRunning(id))
        return false;
    // The handler may kill or set timers, so it works on a copy.
    Handler handler = handler_;
    if (handler)
        handler(id);
    return true;
}

void WindowTimers::timerEvent(QTimerEvent* event) {
    for (const auto& [id, entry] : entries_) {
        if (entry.qtTimer == event->timerId()) {
            Fire(id);
            return;
        }
    }
    QObject::timerEvent(event);
}

void WindowTimers::DetachFromClock() {
    // Detaches only from a clock that is still current.
    if (clock_ != nullptr && clock_ == FakeClock::Current())
        clock_->Detach(this);
    clock_ = nullptr;
}

} // namespace melvaro::platform
