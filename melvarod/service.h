#pragma once

#include "melvarod/config.h"

namespace melvaro::venue {

// Serves the venue of `config` until SIGINT or SIGTERM. Returns the exit
// code: 0 after a stop, 1 when a listener or the users file failed, 2 for a
// certificate that cannot be used.
int RunService(const Config& config);

} // namespace melvaro::venue
