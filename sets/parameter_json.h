#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "device/parameter_block.h"

namespace melvaro {

// JSON text of a value, compact, with numbers as a person writes them: a
// fraction keeps its decimals ("-1.5", "0.0"), never an exponent form.
std::string JsonText(const boost::json::value& value);

// One parameter as {"name", "reading", "unit", "raw"}; the reading is a
// number where the panels show one, else a text.
boost::json::object ParameterObject(const ParameterBlock& block, std::size_t offset);
boost::json::array ParameterArray(const ParameterBlock& block,
                                  const std::vector<std::size_t>& offsets);

} // namespace melvaro
