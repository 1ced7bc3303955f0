#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "protocol_state.h"

namespace melvaro {

// What sending a live command needs from the rest of the program: the link and
// the view's reply timer. Tests record the calls instead.
class CommandSink {
public:
    virtual ~CommandSink() = default;
    virtual void WriteText(std::string_view text) = 0;
    virtual void StartReplyTimer(int timerId, int periodMs) = 0;
};

// Time for the send path's pacing: a monotonic millisecond count and one
// wake-up call, so that a command that must wait is sent later instead of
// the window thread sleeping. Tests drive it by hand.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual std::int64_t NowMs() const = 0;
    // Asks for one call of LiveSendPath::OnWake after this many ms; a new
    // request replaces the one before.
    virtual void WakeAfter(int ms) = 0;
    virtual void CancelWake() = 0;
};

inline constexpr int kLiveReplyTimer = 3;

// Who sends live commands, each with its own pause and reply wait: the
// panels, and a front end without panels (melvaro-ctl, the venue service),
// which keeps the main panel's pause: the device wants a gap between commands.
enum class Sender { MainPanel, EffectPanel, PitchPanel, VoicePanel, Remote };

struct SenderTiming {
    int pauseMs;      // least time since the previous live command
    int replyTimerMs; // period of reply timer 3 started with the command
};
SenderTiming TimingOf(Sender sender);

// The one road of every live command. Send stores the key in lastCommand
// (also while not connected: the reply check always compares with the last
// key) and, while the device is connected, writes key + value + "}" and starts
// reply timer 3. The link keeps only one unsent text, and the device wants a
// gap between commands, so a command that comes sooner than its sender's
// pause after the previous one waits in a queue, in order, one per change,
// and goes out when the clock wakes the path up; nothing ever sleeps.
class LiveSendPath {
public:
    LiveSendPath(CommandSink& sink, ProtocolState& state, PacingClock& clock);
    LiveSendPath(const LiveSendPath&) = delete;
    LiveSendPath& operator=(const LiveSendPath&) = delete;

    void Send(Sender sender, std::string_view key, std::uint8_t value);

    // The clock's wake-up: sends every queued command whose time has come.
    void OnWake();

    // Forgets queued commands (the program ends, or the link went away).
    void Drop();

    std::size_t Queued() const { return queue_.size(); }
    CommandSink& Sink() { return sink_; }
    ProtocolState& State() { return state_; }

private:
    struct Pending {
        std::string text;
        SenderTiming timing;
    };
    void Write(const Pending& command);
    void Pump();

    CommandSink& sink_;
    ProtocolState& state_;
    PacingClock& clock_;
    std::deque<Pending> queue_;
    bool wroteBefore_ = false;
    std::int64_t lastWriteMs_ = 0;
};

} // namespace melvaro
