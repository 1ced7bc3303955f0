/*
 * Queues one direction's bytes back to back, each arriving one byte time after the one before, and
 * hands them out once due.
 */
#include "paced_line.h"

#include <algorithm>

namespace melvaro::sim {

void PacedLine::Push(std::string_view bytes, Clock::time_point now) {
    // max keeps a new burst behind bytes still in flight instead of overlapping them.
    Clock::time_point at = std::max(now, lineFreeAt_);
    for (char byte : bytes) {
        at += byteTime_;
        bytes_.push_back({at, byte});
    }
    lineFreeAt_ = at;
}

std::string PacedLine::TakeDue(Clock::time_point now) {
    std::string out;
    while (!bytes_.empty() && bytes_.front().arrives <= now) {
        out += bytes_.front().byte;
        bytes_.pop_front();
    }
    return out;
}

std::optional<Clock::time_point> PacedLine::NextDue() const {
    if (bytes_.empty()) {
        return std::nullopt;
    }
    return bytes_.front().arrives;
}

} // namespace melvaro::sim
