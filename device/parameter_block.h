#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace melvaro {

// The device's whole parameter set: one byte per parameter in the device's own
// units, in the order of the read reply, the bulk write body and the .vpz file.
class ParameterBlock {
public:
    static constexpr std::size_t kSize = 97;

    std::uint8_t& operator[](std::size_t offset) { return bytes_[offset]; }
    std::uint8_t operator[](std::size_t offset) const { return bytes_[offset]; }

    std::span<std::uint8_t, kSize> Bytes() { return bytes_; }
    std::span<const std::uint8_t, kSize> Bytes() const { return bytes_; }

    bool operator==(const ParameterBlock&) const = default;

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// Sets every field to its default value.
void ResetParameters(ParameterBlock& block);

} // namespace melvaro
