#pragma once

#include <array>

namespace melvaro {

// The session's timers on its loop (SessionLoop ids). 1 to 4 wait for replies;
// 5 wakes the paced send path.
inline constexpr int kReadTimer = 1;
inline constexpr int kBulkTimer = 2; // bulk write and store
inline constexpr int kLiveTimer = 3; // period by sender (device/live_sender.h)
inline constexpr int kCloseTimer = 4;
inline constexpr int kPacingTimer = 5;

// The reply timers as one table. A tick with no complete reply counts one
// "silent" retry; a complete reply that is not good counts one "bad" retry
// (re-arming the timer). Past the limit the exchange fails. Every count goes
// to the one retry counter that all four timers share (so a count left by one
// exchange carries into the next, as the device conversation always did).
struct ReplyTimerRow {
    int id;
    int periodMs;      // 0: the sender's period (live)
    int badRetries;    // bad replies taken before failing; -1: fails at the first
    int silentRetries; // silent ticks sat out before failing
};

inline constexpr std::array<ReplyTimerRow, 4> kReplyTimers{{
    {kReadTimer, 1000, 3, 3},
    {kBulkTimer, 1000, 3, 5},
    {kLiveTimer, 0, -1, 10},
    {kCloseTimer, 100, 3, 3}, // close: every tick judges, complete or not
}};

constexpr const ReplyTimerRow& ReplyTimer(int id) {
    return kReplyTimers[static_cast<unsigned>(id - kReadTimer)];
}

} // namespace melvaro
