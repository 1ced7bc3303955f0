/*
 * Drives a session on the window thread: each timer firing reaches the handler when one is set,
 * and Post queues a task through the event loop of the timer table.
 */
#include "panels/window_session_loop.h"

#include "platform/fake_clock.h"

namespace melvaro {

CWindowSessionLoop::CWindowSessionLoop()
    : timers_([this](int id) {
          if (handler_)
              handler_(id);
      }) {
    elapsed_.start();
}

std::int64_t CWindowSessionLoop::NowMs() const {
    if (const platform::FakeClock* fake = platform::FakeClock::Current())
        return fake->Now();
    return elapsed_.elapsed();
}

void CWindowSessionLoop::Post(Task task) {
    QMetaObject::invokeMethod(&timers_, std::move(task), Qt::QueuedConnection);
}

} // namespace melvaro
