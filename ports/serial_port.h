#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <termios.h>

#include "serial_result.h"

namespace melvaro {

enum class PurgeQueues { Input, Output, Both };

// One open serial line, non-blocking, held exclusively. Not thread-safe: the
// owner serialises calls (the link does so under its port lock).
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens a tty for reading and writing without making it our controlling
    // terminal, non-blocking (a modem line without carrier would otherwise
    // block the open) and closed on exec. The line is locked with flock():
    // a second opener, in this program or another, gets Busy. TIOCEXCL is not
    // used because it does not stop root. A path that is not a tty is refused
    // (NotATerminal) before anything is locked or changed.
    SerialResult Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    SerialResult GetSettings(termios& settings) const;
    // Applies the settings and reads them back: tcsetattr() succeeds when any
    // part of a change was taken, so a driver that refuses, say, two stop bits
    // is only caught by comparing.
    SerialResult SetSettings(const termios& settings);
    // Raises RTS. A pseudo-terminal has no modem lines (ENOTTY or EINVAL):
    // that is not an error.
    SerialResult RaiseRts();
    // Throws away bytes received and not read, or queued and not yet sent.
    SerialResult Purge(PurgeQueues queues);

    // Reads what is waiting, without blocking: count 0 with Ok when nothing
    // is. A read of 0 bytes after readiness, EIO, ENXIO or ENODEV is HungUp.
    SerialReadResult Read(std::span<std::uint8_t> buffer);

    // Writes every byte, waiting for room in the output queue when needed.
    // The wait ends early, with Cancelled, when `cancelFd` (if not -1) becomes
    // readable, and with TimedOut after `timeout`. A text never goes out in
    // part unless the port fails under it.
    SerialResult Write(std::string_view data, int cancelFd, std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

} // namespace melvaro
