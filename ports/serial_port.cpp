/*
 * Opens and drives a tty device through plain POSIX calls. Open checks that the device is a
 * terminal and takes an exclusive flock. The settings calls read and write termios and verify what
 * the driver kept, and Read and Write work on the non-blocking descriptor. After opening, EIO,
 * ENXIO and ENODEV read as a hung-up line. Close releases the descriptor and with it the lock, and
 * the destructor calls it.
 */
#include "serial_port.h"

#include "descriptor_write.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace melvaro {

namespace {

// Sorts an open() errno into the statuses the caller reports: a missing device, a permission
// problem, a device in use, or anything else.
SerialStatus OpenStatusOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    // An on-board UART node whose chip is absent opens with EIO.
    case EIO:
        return SerialStatus::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return SerialStatus::PermissionDenied;
    case EBUSY:
        return SerialStatus::Busy;
    default:
        return SerialStatus::Failed;
    }
}

bool IsHangUp(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

} // namespace

SerialPort::~SerialPort() {
    Close();
}

SerialResult SerialPort::Open(const std::string& path) {
    Close();
    if (path.empty()) {
        return SerialResult::Fail(SerialStatus::NotFound, ENOENT);
    }
    int fd = -1;
    // Open is retried when a signal interrupts it; any other error ends the attempt.
    do {
        // O_NONBLOCK keeps the open from waiting on the line and makes an empty read return
        // EAGAIN. O_NOCTTY keeps the port from becoming the process's controlling terminal.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return SerialResult::Fail(OpenStatusOf(error), error);
    }
    if (!::isatty(fd)) {
        // A non-terminal is reported as ENOTTY whether isatty set ENOTTY or EINVAL. The descriptor
        // is closed before returning, so a failed open leaves nothing open.
        const int error = errno == ENOTTY || errno == EINVAL ? ENOTTY : errno;
        ::close(fd);
        return SerialResult::Fail(SerialStatus::NotATerminal, error);
    }
    // The exclusive non-blocking flock makes a second opener that also uses flock fail with Busy
    // instead of sharing the line. The lock is advisory, so a program that takes no flock is not
    // stopped.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return SerialResult::Fail(error == EWOULDBLOCK ? SerialStatus::Busy : SerialStatus::Failed,
                                  error);
    }
    fd_ = fd;
    return SerialResult::Success();
}

void SerialPort::Close() {
    if (fd_ >= 0) {
        // Closing drops the flock as well.
        ::close(fd_);
        fd_ = -1;
    }
}

SerialResult SerialPort::GetSettings(termios& settings) const {
    if (::tcgetattr(fd_, &settings) != 0) {
        const int error = errno;
        return SerialResult::Fail(IsHangUp(error) ? SerialStatus::HungUp : SerialStatus::Failed,
                                  error);
    }
    return SerialResult::Success();
}

SerialResult SerialPort::SetSettings(const termios& settings) {
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        const int error = errno;
        return SerialResult::Fail(IsHangUp(error) ? SerialStatus::HungUp : SerialStatus::Failed,
                                  error);
    }
    // The settings are read back, and the line bits and both speeds are compared with what was
    // asked. A driver that dropped one of them, such as CMSPAR or the rate, gives EINVAL.
    termios taken{};
    if (::tcgetattr(fd_, &taken) != 0) {
        return SerialResult::Fail(SerialStatus::Failed, errno);
    }
    constexpr tcflag_t kLineBits =
        CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD;
    if ((taken.c_cflag & kLineBits) != (settings.c_cflag & kLineBits) ||
        cfgetospeed(&taken) != cfgetospeed(&settings) ||
        cfgetispeed(&taken) != cfgetispeed(&settings)) {
        return SerialResult::Fail(SerialStatus::Failed, EINVAL);
    }
    return SerialResult::Success();
}

SerialResult SerialPort::RaiseRts() {
    int bits = TIOCM_RTS;
    if (::ioctl(fd_, TIOCMBIS, &bits) != 0) {
        const int error = errno;
        // A device that refuses the modem-line ioctl with ENOTTY or EINVAL is taken as having no
        // RTS to raise, which counts as success.
        if (error == ENOTTY || error == EINVAL) {
            return SerialResult::Success();
        }
        return SerialResult::Fail(IsHangUp(error) ? SerialStatus::HungUp : SerialStatus::Failed,
                                  error);
    }
    return SerialResult::Success();
}

SerialResult SerialPort::Purge(PurgeQueues queues) {
    // Any PurgeQueues value other than Input or Output flushes both queues.
    const int which = queues == PurgeQueues::Input    ? TCIFLUSH
                      : queues == PurgeQueues::Output ? TCOFLUSH
                                                      : TCIOFLUSH;
    if (::tcflush(fd_, which) != 0) {
        const int error = errno;
        return SerialResult::Fail(IsHangUp(error) ? SerialStatus::HungUp : SerialStatus::Failed,
                                  error);
    }
    return SerialResult::Success();
}

SerialReadResult SerialPort::Read(std::span<std::uint8_t> buffer) {
    SerialReadResult read;
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got > 0) {
        read.count = static_cast<std::size_t>(got);
        return read;
    }
    if (got == 0) {
        // VMIN is 1 and the descriptor non-blocking: an empty queue gives
        // EAGAIN, so end-of-file only comes from a hung-up line.
        read.result = SerialResult::Fail(SerialStatus::HungUp, EIO);
        return read;
    }
    const int error = errno;
    // Nothing waiting, or an interrupted read, is a success with count 0; the caller polls Fd()
    // again.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        return read;
    }
    read.result =
        SerialResult::Fail(IsHangUp(error) ? SerialStatus::HungUp : SerialStatus::Failed, error);
    return read;
}

SerialResult SerialPort::Write(std::string_view data, int cancelFd,
                               std::chrono::milliseconds timeout) {
    // Only how to write one chunk and how to tell a hung-up errno are given here. The data,
    // cancelFd and timeout go on to WriteWaitingForRoom unchanged.
    static constexpr DescriptorWriter kTty{
        [](int fd, const char* bytes, std::size_t size) { return ::write(fd, bytes, size); },
        IsHangUp};
    return WriteWaitingForRoom(fd_, data, cancelFd, timeout, kTty);
}

} // namespace melvaro
