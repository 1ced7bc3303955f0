/*
 * Keeps a test clock that window timer tables attach to while it lives, and moves fake time
 * forward on request. Advance picks, across all attached tables, the earliest entry with a zero
 * qtTimer that is due by the target time, reschedules it and fires it, then searches again. The
 * single live clock sits in a file-level pointer that Current reads. Destroying the clock drops
 * every zero-qtTimer entry and unhooks each table.
 */
#include "platform/fake_clock.h"

#include "platform/window_timers.h"

#include <cassert>

namespace melvaro::platform {

namespace {
FakeClock* current = nullptr;
}

FakeClock::FakeClock() {
    assert(current == nullptr && "one fake clock at a time");
    current = this;
}

// Each table is taken out of the set before its entries are touched, and its clock pointer is
// cleared, so the table stops pointing at a clock that is going away.
FakeClock::~FakeClock() {
    // Timers that ran on this clock stop with it.
    while (!tables_.empty()) {
        WindowTimers* table = *tables_.begin();
        tables_.erase(tables_.begin());
        for (auto it = table->entries_.begin(); it != table->entries_.end();) {
            // Entries with a nonzero qtTimer stay in the table; only the ones kept on this clock
            // are dropped.
            if (it->second.qtTimer == 0)
                it = table->entries_.erase(it);
            else
                ++it;
        }
        table->clock_ = nullptr;
    }
    current = nullptr;
}

FakeClock* FakeClock::Current() {
    return current;
}

void FakeClock::Attach(WindowTimers* timers) {
    tables_.insert(timers);
}

void FakeClock::Detach(WindowTimers* timers) {
    tables_.erase(timers);
}

void FakeClock::Advance(std::int64_t milliseconds) {
    const std::int64_t target = now_ + milliseconds;
    for (;;) {
        // Look again after every expiry: a handler may set, kill or destroy timers.
        WindowTimers* nextTable = nullptr;
        int nextId = 0;
        const WindowTimers::Entry* next = nullptr;
        for (WindowTimers* table : tables_) {
            for (const auto& [id, entry] : table->entries_) {
                if (entry.qtTimer != 0 || entry.due > target)
                    continue;
                // Ties on the due time go to the lowest order number, so timers due together fire
                // in the order they were set or last fired.
                if (next == nullptr || entry.due < next->due ||
                    (entry.due == next->due && entry.order < next->order)) {
                    next = &entry;
                    nextTable = table;
                    nextId = id;
                }
            }
        }
        if (next == nullptr)
            break;
        now_ = next->due;
        auto& entry = nextTable->entries_[nextId];
        // The next due time and a fresh order number are set before Fire, so a handler that resets
        // or kills the timer sees its new state, and a timer that fired goes behind others due at
        // the same moment.
        entry.due += entry.interval;
        entry.order = NextOrder();
        nextTable->Fire(nextId);
    }
    now_ = target;
}

} // namespace melvaro::platform
