#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "parameter_block.h"

namespace melvaro {

// Bytes that lie outside their fields' ranges: a file or a set made by hand
// (or damaged) can hold them, the panels cannot show them and the device
// does not expect them.

// Their offsets, in block order.
std::vector<std::size_t> OutOfRangeOffsets(const ParameterBlock& block);

// A message naming the first `listed` of them with byte and range, and how
// many there are: "2 parameters lie outside their ranges: micVolume holds
// #255 (takes -99 to 0 (dB)); phase holds #7 (takes normal or inverted)".
// Empty when every byte lies in its range.
std::string OutOfRangeText(const ParameterBlock& block, std::size_t listed = 5);

} // namespace melvaro
