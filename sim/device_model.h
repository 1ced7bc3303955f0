#pragma once

#include <string>
#include <string_view>

#include "device/parameter_block.h"

namespace melvaro::sim {

// What the device does with one complete frame.
struct DeviceAnswer {
    std::string reply;   // the text sent back ("{err}" for a frame it refuses)
    std::string meaning; // one line for the log: "micVolume = 49", "read", ...
    std::string problem; // a failure the operator must see (store file not written)
};

// The pre-amplifier's own behaviour: its parameter block, the active effect program,
// and how each command changes them.
class DeviceModel {
public:
    static constexpr std::string_view kErrorReply = "{err}";

    explicit DeviceModel(const ParameterBlock& block);

    // With a store file, "{save}" also writes the block there: the device's memory
    // that outlives a restart of the simulator.
    void SetStoreFile(std::string path) { storeFile_ = std::move(path); }

    // Applies a complete frame, from its "{" to its "}".
    DeviceAnswer Apply(std::string_view frame);

    const ParameterBlock& Block() const { return block_; }
    // The active effect program, 0..2 (programs a, b, c).
    int ActiveEffectProgram() const { return activeProgram_; }

private:
    DeviceAnswer ApplyLive(std::string_view frame);
    DeviceAnswer ApplyEffectSelect(std::string_view frame);
    DeviceAnswer ApplyBulkWrite(std::string_view frame);
    DeviceAnswer Store();

    ParameterBlock block_;
    int activeProgram_ = 0;
    std::string storeFile_;
};

} // namespace melvaro::sim
