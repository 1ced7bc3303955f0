#pragma once

namespace melvaro {

// How a session judges replies and when it gives up; chosen by the front end.
struct SessionPolicy {
    enum class Judging {
        // The desktop program's conversation: the reply timer table
        // (reply_timers.h) with its ticks, counts, re-arms and outcomes; a good
        // reply is taken the moment its "}" arrives, anything else at the tick.
        TimerTable,
        // melvaro-ctl and the venue service: every complete reply is judged
        // at its "}"; a good one ends the exchange, any other is noise and
        // the wait goes on. After `replyTimeoutMs` without a good reply the
        // command is sent once more (`resends` times), then the exchange
        // fails. One exchange is on the line at a time: the next waits for
        // the answer to the one before, and a live change waiting for its
        // turn takes a newer value of its parameter instead of a second turn.
        AtReplyEnd,
    };

    Judging judging = Judging::TimerTable;
    int replyTimeoutMs = 1000; // AtReplyEnd only
    int resends = 1;           // AtReplyEnd only
    // Live commands go out only while the device is connected (the window);
    // melvaro-ctl sets parameters without reading first.
    bool liveNeedsConnection = true;
    // AtReplyEnd: a live command answered with something else fails at once
    // (the device refused it) instead of being sent again.
    bool refusalFailsLive = false;

    static SessionPolicy Window() { return {}; }
    static SessionPolicy CommandLine(int timeoutMs) {
        return {Judging::AtReplyEnd, timeoutMs, 1, false, false};
    }
};

} // namespace melvaro
