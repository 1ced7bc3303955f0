/*
 * Writes a whole buffer to a non-blocking descriptor through a pluggable writer. It carries on
 * after partial and interrupted writes, and polls for room whenever the writer reports a full
 * queue. A single deadline, fixed on entry, bounds all the waits together rather than each one.
 */
#include "descriptor_write.h"

#include <cerrno>
#include <poll.h>

namespace melvaro {

SerialResult WriteWaitingForRoom(int fd, std::string_view data, int cancelFd,
                                 std::chrono::milliseconds timeout,
                                 const DescriptorWriter& writer) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::size_t done = 0;
    // Empty data skips the loop and succeeds without any write or poll.
    while (done < data.size()) {
        const ssize_t written = writer.writeSome(fd, data.data() + done, data.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        // A write of zero bytes falls through to the wait, just as EAGAIN does.
        if (written < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error != EAGAIN && error != EWOULDBLOCK) {
                return SerialResult::Fail(
                    writer.isHangUp(error) ? SerialStatus::HungUp : SerialStatus::Failed, error);
            }
        }
        // The output queue is full: wait for room, for a cancel or for the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The remaining time is rounded up, so a remainder of 0.3 ms still polls for 1 ms instead
        // of timing out early.
        if (left <= 0) {
            return SerialResult::Fail(SerialStatus::TimedOut, ETIMEDOUT);
        }
        pollfd waits[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        // With cancelFd at -1 the count is 1, and waits[1] is never looked at.
        const int ready = ::poll(waits, cancelFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            return SerialResult::Fail(SerialStatus::WaitFailed, error);
        }
        if (ready == 0) {
            return SerialResult::Fail(SerialStatus::TimedOut, ETIMEDOUT);
        }
        // A cancel wins over both room and a hang-up that arrive in the same poll.
        if (cancelFd >= 0 && (waits[1].revents & POLLIN) != 0) {
            return SerialResult::Fail(SerialStatus::Cancelled, ECANCELED);
        }
        // A hang-up counts only when no room is reported as well. Otherwise the loop writes again
        // and lets the writer report the failure.
        if ((waits[0].revents & POLLOUT) == 0 &&
            (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return SerialResult::Fail(SerialStatus::HungUp, EIO);
        }
    }
    return SerialResult::Success();
}

} // namespace melvaro
