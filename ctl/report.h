#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "device/parameter_block.h"

namespace melvaro::ctl {

// The table `show`, `read` and `get` print: parameter, reading, raw byte.
std::string ParameterTable(const ParameterBlock& block, const std::vector<std::size_t>& offsets);

// The offsets where two blocks differ.
std::vector<std::size_t> Differences(const ParameterBlock& a, const ParameterBlock& b);

// `diff`'s table: parameter, reading in A, reading in B.
std::string DiffTable(const ParameterBlock& a, const ParameterBlock& b, const std::string& aLabel,
                      const std::string& bLabel);

std::vector<std::size_t> AllOffsets();

} // namespace melvaro::ctl
