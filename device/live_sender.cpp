#include "live_sender.h"

#include "protocol.h"

namespace melvaro {

SenderTiming TimingOf(Sender sender) {
    switch (sender) {
    case Sender::MainPanel:
        return {10, 500};
    case Sender::EffectPanel:
        return {0, 800};
    case Sender::PitchPanel:
        return {0, 300};
    case Sender::VoicePanel:
        return {0, 300};
    case Sender::Remote:
        return {10, 500};
    }
    return {0, 500};
}

LiveSendPath::LiveSendPath(CommandSink& sink, ProtocolState& state, PacingClock& clock)
    : sink_(sink), state_(state), clock_(clock) {}

void LiveSendPath::Send(Sender sender, std::string_view key, std::uint8_t value) {
    state_.lastCommand = key;
    if (!state_.deviceConnected) {
        return;
    }
    queue_.push_back({LiveCommand(key, value), TimingOf(sender)});
    Pump();
}

void LiveSendPath::OnWake() {
    Pump();
}

void LiveSendPath::Drop() {
    queue_.clear();
    clock_.CancelWake();
}

void LiveSendPath::Write(const Pending& command) {
    sink_.WriteText(command.text);
    sink_.StartReplyTimer(kLiveReplyTimer, command.timing.replyTimerMs);
    wroteBefore_ = true;
    lastWriteMs_ = clock_.NowMs();
}

void LiveSendPath::Pump() {
    while (!queue_.empty()) {
        if (!state_.deviceConnected) {
            // A disconnect while commands waited: the block keeps the values
            // for the next bulk write; nothing goes to a closed link.
            Drop();
            return;
        }
        const Pending& next = queue_.front();
        const std::int64_t due = lastWriteMs_ + next.timing.pauseMs;
        const std::int64_t now = clock_.NowMs();
        if (wroteBefore_ && now < due) {
            clock_.WakeAfter(static_cast<int>(due - now));
            return;
        }
        Write(next);
        queue_.pop_front();
    }
    clock_.CancelWake();
}

} // namespace melvaro
