/*
 * Paces the send path on the window thread: WakeAfter arms a window timer that kills itself when
 * it fires, then calls the path's OnWake if a path is set.
 */
#include "panels/window_pacing_clock.h"

#include <algorithm>

#include "platform/fake_clock.h"

namespace melvaro {

CWindowPacingClock::CWindowPacingClock()
    : timers_([this](int id) {
          timers_.Kill(id);
          if (path_ != nullptr)
              path_->OnWake();
      }) {
    elapsed_.start();
}

std::int64_t CWindowPacingClock::NowMs() const {
    if (const platform::FakeClock* fake = platform::FakeClock::Current())
        return fake->Now();
    return elapsed_.elapsed();
}

void CWindowPacingClock::WakeAfter(int ms) {
    // A zero or negative wait still arms the timer, for 1 ms.
    timers_.Set(kWakeTimer, std::max(ms, 1));
}

void CWindowPacingClock::CancelWake() {
    timers_.Kill(kWakeTimer);
}

} // namespace melvaro
