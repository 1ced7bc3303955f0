/*
 * Tracks, per parameter, the device's live and stored bytes, each flagged known or unknown; reads,
 * writes, live replies and stores update them, and Compare measures them against the program's
 * block.
 */
#include "session/device_holdings.h"

namespace melvaro {

void DeviceHoldings::Read(const ParameterBlock& block, bool atConnect) {
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        live_[i] = block[i];
    }
    liveKnown_.set();
    if (atConnect) {
        stored_ = live_;
        storedKnown_.set();
    }
}

void DeviceHoldings::Written(const ParameterBlock& block) {
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        live_[i] = block[i];
    }
    liveKnown_.set();
}

void DeviceHoldings::LiveSent(std::size_t offset) {
    // Only the flag is cleared; the old byte stays but no longer counts.
    liveKnown_.reset(offset);
}

void DeviceHoldings::LiveConfirmed(std::size_t offset, std::uint8_t value) {
    live_[offset] = value;
    liveKnown_.set(offset);
}

void DeviceHoldings::Stored() {
    // Where the live value is unknown, so is what the store kept.
    stored_ = live_;
    storedKnown_ = liveKnown_;
}

void DeviceHoldings::Forget() {
    liveKnown_.reset();
    storedKnown_.reset();
}

Holdings DeviceHoldings::Compare(const ParameterBlock& program) const {
    Holdings h;
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        // For example, live known as 5 and program 7 flags unconfirmed; an unknown live byte flags
        // both.
        h.unconfirmed[i] = !liveKnown_[i] || live_[i] != program[i];
        h.unstored[i] = !liveKnown_[i] || !storedKnown_[i] || live_[i] != stored_[i];
    }
    return h;
}

} // namespace melvaro
