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
    }
    return {0, 500};
}

void SendLive(Sender sender, CommandSink& sink, std::string_view key, std::uint8_t value,
              const ProtocolState& state) {
    if (!state.deviceConnected) {
        return;
    }
    const SenderTiming timing = TimingOf(sender);
    if (timing.pauseMs > 0) {
        sink.Pause(timing.pauseMs);
    }
    sink.WriteText(LiveCommand(key, value));
    sink.StartReplyTimer(kLiveReplyTimer, timing.replyTimerMs);
}

} // namespace melvaro
