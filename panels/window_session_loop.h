#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "platform/window_timers.h"
#include "session/session_loop.h"

namespace melvaro {

// A device session's loop on the window thread: its timers are one window's
// timer table (so a test's FakeClock drives them and fires them by hand), and
// what another thread posts runs as a queued call on the window thread.
class CWindowSessionLoop final : public SessionLoop {
public:
    CWindowSessionLoop();

    std::int64_t NowMs() const override;
    void SetTimerHandler(TimerHandler handler) override { handler_ = std::move(handler); }
    void StartTimer(int id, int periodMs) override { timers_.Set(id, periodMs); }
    void StopTimer(int id) override { timers_.Kill(id); }
    bool IsTimerRunning(int id) const override { return timers_.IsRunning(id); }
    // Dropped when the loop is gone first.
    void Post(Task task) override;

    platform::WindowTimers& Timers() { return timers_; }

private:
    TimerHandler handler_;
    platform::WindowTimers timers_;
    QElapsedTimer elapsed_;
};

} // namespace melvaro
