#pragma once

namespace melvaro {

// Who sends live commands, each with its own pause and reply wait: the
// panels, and a front end without panels (melvaro-ctl, the venue service),
// which keeps the main panel's pause: the device wants a gap between commands.
enum class Sender { MainPanel, EffectPanel, PitchPanel, VoicePanel, Remote };

struct SenderTiming {
    int pauseMs;      // least time since the previous live command
    int replyTimerMs; // period of reply timer 3 started with the command
};
SenderTiming TimingOf(Sender sender);

} // namespace melvaro
