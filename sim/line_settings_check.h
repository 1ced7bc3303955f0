#pragma once

#include <optional>
#include <string>

#include "observed_line_settings.h"

namespace melvaro::sim {

// Watches the line settings frame by frame and warns once for every change that
// leaves the line different from the device's.
class LineSettingsCheck {
public:
    // The warning to show for these settings, if they are wrong and new.
    std::optional<std::string> Observe(const ObservedLineSettings& line);

private:
    std::optional<ObservedLineSettings> last_;
};

} // namespace melvaro::sim
