#pragma once

#include <string>
#include <string_view>

namespace melvaro {

// Why a reply did not do, for the second line of the fault box: "no reply",
// "unexpected reply "{Read"", "reply too short (102 characters)", "reply
// incomplete". `command` is what was sent (its head is what the reply had to
// begin with), `reply` what the device said to it, as assembled.
std::string ReplyFault(std::string_view command, std::string_view reply);

} // namespace melvaro
