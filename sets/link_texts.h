#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "link/link_open_error.h"

namespace melvaro {

// How the command line and the venue service put a device's link in words:
// both speak to people reading a terminal, a log or a web page, where a
// reply's raw bytes or a bare errno would mean nothing.

// The message for a port that would not open, by its reason.
std::string OpenFailureText(const std::string& label, const LinkOpenError& error);

// A reply as it may be printed: printable bytes as they are, others as \xNN,
// at most `limit` bytes of it.
std::string PrintableReply(std::string_view reply, std::size_t limit = 24);

} // namespace melvaro
