#pragma once

#include <string>

#include "link/link_open_error.h"

namespace melvaro {

// The line under the open-failure box that tells the user which device the
// COM number stood for and why the system refused it, in words a user can act
// on: "/dev/ttyUSB0: Permission denied" plus what to do about it.
std::string PortOpenReason(int portNumber, const LinkOpenError& error);

} // namespace melvaro
