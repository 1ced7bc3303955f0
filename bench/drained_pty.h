#pragma once

// The device end of the link for benchmarks: a pseudo-terminal whose master
// side a thread keeps drained, so writes never block on a full buffer.
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "link/com_port.h"

namespace melvaro::bench {

class DrainedPseudoTerminal {
public:
    DrainedPseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        slavePath_ = name;
        drainer_ = std::thread([this] {
            char sink[4096];
            for (;;) {
                pollfd waits[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) {
                    return;
                }
                const ssize_t got = ::read(master_, sink, sizeof sink);
                drained_ += got > 0 ? got : 0;
            }
        });
    }
    ~DrainedPseudoTerminal() {
        [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
        drainer_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::close(master_);
    }
    DrainedPseudoTerminal(const DrainedPseudoTerminal&) = delete;
    DrainedPseudoTerminal& operator=(const DrainedPseudoTerminal&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    long Drained() const { return drained_.load(); }

private:
    int master_ = -1;
    int stop_[2] = {-1, -1};
    std::string slavePath_;
    std::thread drainer_;
    std::atomic<long> drained_{0};
};

// The link opened on the terminal as COM1, with the program's own settings.
inline bool OpenLinkOn(const DrainedPseudoTerminal& device, CComPort& link) {
    ::setenv("MELVARO_COM1", device.SlavePath().c_str(), 1);
    return link.Open(nullptr, 1, 9600, 'N', 8, 2, kProgramEventMask, 512) && link.StartWorker();
}

} // namespace melvaro::bench
