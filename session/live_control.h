#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/live_sender.h"
#include "device/parameter_block.h"
#include "device/selectors.h"

namespace melvaro {

// What a panel holds of its device: the block it edits, the selectors that
// say which repeated field it edits, and the one road of live commands.
// DeviceSession is one; a panel test may pass a session on a manual loop.
class LiveControl {
public:
    virtual ~LiveControl() = default;

    // The live change pattern: the panel has stored the byte in Block();
    // this records `key` as what the next live reply is judged against and,
    // while the device may hear it, sends key + value + "}" paced per sender
    // and starts reply timer 3 with the sender's period.
    virtual void SendLive(Sender sender, std::string_view key, std::uint8_t value) = 0;

    virtual ParameterBlock& Block() = 0;
    virtual Selectors& CurrentSelectors() = 0;

    // Live commands waiting for their sender's pause.
    virtual std::size_t QueuedLive() const = 0;
};

} // namespace melvaro
