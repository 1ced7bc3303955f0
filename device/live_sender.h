#pragma once

#include <cstdint>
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
    virtual void Pause(int ms) = 0;
};

inline constexpr int kLiveReplyTimer = 3;

// The panels that send live commands, each with its own pause and reply wait.
enum class Sender { MainPanel, EffectPanel, PitchPanel, VoicePanel };

struct SenderTiming {
    int pauseMs;
    int replyTimerMs;
};
SenderTiming TimingOf(Sender sender);

// Sends key + value + "}" and starts timer 3, only while the device is connected.
void SendLive(Sender sender, CommandSink& sink, std::string_view key, std::uint8_t value,
              const ProtocolState& state = Protocol());

// The main panel's sender.
inline void SendParameter(CommandSink& sink, std::string_view key, std::uint8_t value,
                          const ProtocolState& state = Protocol()) {
    SendLive(Sender::MainPanel, sink, key, value, state);
}

} // namespace melvaro
