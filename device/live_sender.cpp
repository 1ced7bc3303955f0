/*
 * Gives each sender its pause before a live command and its reply timer period in milliseconds;
 * other values get 0 and 500.
 */
#include "live_sender.h"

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

} // namespace melvaro
