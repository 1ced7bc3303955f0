#pragma once

#include <QElapsedTimer>

#include "device/live_sender.h"
#include "platform/window_timers.h"

namespace melvaro {

// The send path's clock on the window thread: a window timer wakes the path
// up, so waiting between commands never blocks the window. On a test's fake
// clock both the time and the wake-up follow that clock.
class CWindowPacingClock : public PacingClock {
public:
    CWindowPacingClock();

    void SetPath(LiveSendPath* path) { path_ = path; }

    std::int64_t NowMs() const override;
    void WakeAfter(int ms) override;
    void CancelWake() override;

    bool WakePending() const { return timers_.IsRunning(kWakeTimer); }

private:
    static constexpr int kWakeTimer = 1;
    platform::WindowTimers timers_;
    QElapsedTimer elapsed_;
    LiveSendPath* path_ = nullptr;
};

} // namespace melvaro
