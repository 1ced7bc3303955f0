#pragma once

#include <cstdint>
#include <set>

namespace melvaro::platform {

class WindowTimers;

// A test clock for window timers. While one exists, every timer set runs on it:
// nothing expires until Advance moves time on. Only one may exist at a time.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static FakeClock* Current();

    std::int64_t Now() const { return now_; }

    // Moves time on by the given milliseconds, firing every timer that falls due
    // on the way in time order (a repeating timer as often as it falls due).
    void Advance(std::int64_t milliseconds);

private:
    friend class WindowTimers;

    void Attach(WindowTimers* timers);
    void Detach(WindowTimers* timers);
    std::uint64_t NextOrder() { return ++order_; }

    std::int64_t now_ = 0;
    std::uint64_t order_ = 0;
    std::set<WindowTimers*> tables_;
};

} // namespace melvaro::platform
