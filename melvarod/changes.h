#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "melvarod/config.h"
#include "melvarod/users.h"

namespace melvaro::venue {

using Changes = std::vector<std::pair<std::size_t, std::uint8_t>>;
using StaffLimits = std::array<StaffLimit, ParameterBlock::kSize>;

struct Refusal {
    int status = 400;
    std::string error;
    std::vector<std::string> suggestions;
};

// The changes an object of parameter names and readings asks for, checked
// against what can go out live and, for staff, against the staff limits.
std::optional<Changes> CheckChanges(const StaffLimits& limits, Role role,
                                    const boost::json::value& values, Refusal& refusal);

// What the page offers staff: each parameter the limits allow, its lowest
// and highest byte, the readings at either end as they are shown, and every
// byte allowed in that order (the key shift's allowed bytes need not be one
// stretch).
boost::json::object StaffAllowed(const StaffLimits& limits);

} // namespace melvaro::venue
