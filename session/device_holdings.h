#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "device/parameter_block.h"

namespace melvaro {

// Per parameter: set where the device may not hold the program's value
// (unconfirmed) and where what it holds may not survive a power cut (unstored).
struct Holdings {
    using Flags = std::bitset<ParameterBlock::kSize>;
    Flags unconfirmed;
    Flags unstored;

    int Unconfirmed() const { return static_cast<int>(unconfirmed.count()); }
    int Unstored() const { return static_cast<int>(unstored.count()); }
    friend bool operator==(const Holdings&, const Holdings&) = default;
};

// What the device is known to hold beside the program's block: for every
// parameter the value it holds live and the value it has stored, each known
// or not. Only good replies make a value known; anything else forgets it.
class DeviceHoldings {
public:
    // A good read. At connect the device has just powered up from, or kept,
    // its stored set as far as anyone can tell, so what was read counts as stored.
    void Read(const ParameterBlock& block, bool atConnect);
    // A good bulk write of `block`.
    void Written(const ParameterBlock& block);
    // A live command went out: until its good reply the device may hold either value.
    void LiveSent(std::size_t offset);
    // Its good reply: the device holds `value`.
    void LiveConfirmed(std::size_t offset, std::uint8_t value);
    // A good store: the live values are the stored ones now.
    void Stored();
    // The connection ended: nothing is known of the device any more.
    void Forget();

    Holdings Compare(const ParameterBlock& program) const;

private:
    std::array<std::uint8_t, ParameterBlock::kSize> live_{};
    std::array<std::uint8_t, ParameterBlock::kSize> stored_{};
    Holdings::Flags liveKnown_;
    Holdings::Flags storedKnown_;
};

} // namespace melvaro
