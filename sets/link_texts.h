#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "link/link_open_error.h"

namespace melvaro {

// How the command line and the venue service put a device's link in words:
// both speak to people reading a terminal, a log or a web page, where a
// reply's raw bytes or a bare errno would mean nothing.

// The message for a port that would not open, by its reason.
std::string OpenFailureText(const std::string& label, const LinkOpenError& error);

// Who may open a device as the system tells: its owner's and group's
// names (numbers when they have none) and its permission bits.
struct PortAccess {
    std::string owner;
    std::string group;
    unsigned mode = 0;
};
std::optional<PortAccess> PortAccessOf(const std::string& path);

// What to do about a device that would not open for want of permission:
// join dialout where the device is the dialout group's, otherwise who it
// belongs to (a pseudo-terminal another user started, say). Without
// `access`, the dialout advice.
std::string DeniedAdvice(const std::string& path, const std::optional<PortAccess>& access);

// A reply as it may be printed: printable bytes as they are, others as \xNN,
// at most `limit` bytes of it.
std::string PrintableReply(std::string_view reply, std::size_t limit = 24);

} // namespace melvaro
