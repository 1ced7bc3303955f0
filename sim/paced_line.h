#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "frame_parser.h"

namespace melvaro::sim {

// One direction of a serial line at its real speed. A pseudo-terminal moves
// any number of bytes at once; a 9600 baud line takes a start bit, 8 data
// bits and 2 stop bits per byte, and a byte is there only when its last bit
// is. With --pace both directions of the simulator go through one of these, so
// a program waits what it would wait on the device.
class PacedLine {
public:
    // 11 bits at 9600 baud: 1.146 ms a byte.
    static constexpr Clock::duration kByteTime9600_8N2 =
        std::chrono::duration_cast<Clock::duration>(
            std::chrono::nanoseconds(11'000'000'000 / 9600));

    // A byte time of zero passes every byte on at once.
    explicit PacedLine(Clock::duration byteTime = Clock::duration::zero()) : byteTime_(byteTime) {}

    // Bytes put on the line at `now`: each starts when the one before it has
    // gone (or now, on an idle line) and arrives one byte time later.
    void Push(std::string_view bytes, Clock::time_point now);

    // The bytes that have arrived by `now`, in order, removed from the line.
    std::string TakeDue(Clock::time_point now);

    // When the next byte arrives; nothing when the line is empty.
    std::optional<Clock::time_point> NextDue() const;

    std::size_t Size() const { return bytes_.size(); }

private:
    struct InFlight {
        Clock::time_point arrives;
        char byte;
    };
    Clock::duration byteTime_;
    Clock::time_point lineFreeAt_{}; // when the last byte put on the line has arrived
    std::deque<InFlight> bytes_;
};

} // namespace melvaro::sim
