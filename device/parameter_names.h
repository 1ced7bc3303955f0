#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// Every byte of the block has one name, the field table's name with its index:
// "micVolume", "micTone[1].bass", "outputMix[6].musicLeftShare",
// "outputVolume[3]". The command line and the text form of a set use them.

// The name of the field at a block offset (0..96).
const std::string& ParameterName(std::size_t offset);

// The offset a name stands for. Names are matched exactly, or else ignoring
// case when that finds exactly one.
std::optional<std::size_t> OffsetOfName(std::string_view name);

// The names nearest to a mistyped one, best first (at most `count`), for
// "did you mean" answers. Nothing when none is reasonably near.
std::vector<std::string> NearestNames(std::string_view name, std::size_t count = 3);

} // namespace melvaro
