#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <sys/types.h>

#include "serial_result.h"

namespace melvaro {

// How one kind of descriptor writes: a few bytes without blocking (a result
// as write(2) gives it, errno set on failure), and which failures mean the
// other end is gone.
struct DescriptorWriter {
    ssize_t (*writeSome)(int fd, const char* data, std::size_t size);
    bool (*isHangUp)(int error);
};

// Writes every byte of `data` to the non-blocking `fd`, waiting for room when
// needed. The wait ends early with Cancelled when `cancelFd` (if not -1)
// becomes readable, and with TimedOut after `timeout`. A hang-up gives HungUp.
SerialResult WriteWaitingForRoom(int fd, std::string_view data, int cancelFd,
                                 std::chrono::milliseconds timeout, const DescriptorWriter& writer);

} // namespace melvaro
