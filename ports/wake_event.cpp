#include "wake_event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace melvaro {

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

SerialResult WakeEvent::Create() {
    if (fd_ >= 0) {
        return SerialResult::Success();
    }
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) {
        return SerialResult::Fail(SerialStatus::Failed, errno);
    }
    return SerialResult::Success();
}

void WakeEvent::Signal() {
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow, which leaves it signalled anyway.
    [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Reset() {
    std::uint64_t count = 0;
    // EAGAIN when it was not signalled: already reset.
    [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof count);
}

bool WakeEvent::IsSignalled() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

} // namespace melvaro
