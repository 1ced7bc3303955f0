#pragma once

#include "serial_result.h"

namespace melvaro {

// The step of setting up a line that failed, so the link can name it the way
// its error box always has.
enum class LineSetupStep {
    ReadSettings,  // reading the line's current settings
    BuildSettings, // the settings asked for cannot be expressed
    ApplySettings, // the line did not take them (or RTS could not be raised)
};

struct LineSetupFailure {
    LineSetupStep step;
    SerialResult result;
};

} // namespace melvaro
