#pragma once

#include "serial_result.h"

namespace melvaro {

// A manual-reset event a poll() can wait on: once signalled it stays readable
// until reset. Built on an eventfd, so signalling from one thread while another
// sleeps in poll() needs no lock.
class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Makes the descriptor; a no-op when it exists already.
    SerialResult Create();
    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    void Signal();
    void Reset();
    bool IsSignalled() const;

private:
    int fd_ = -1;
};

} // namespace melvaro
