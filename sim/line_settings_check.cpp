/*
 * Warns once for each change of the line settings that leaves them different from the device's.
 * Observe is silent when the settings repeat or when they match the device.
 */
#include "line_settings_check.h"

namespace melvaro::sim {

std::optional<std::string> LineSettingsCheck::Observe(const ObservedLineSettings& line) {
    if (last_ == line) {
        return std::nullopt;
    }
    // The settings are stored before the device check, so leaving the device's settings again
    // later warns again.
    last_ = line;
    if (line.IsDeviceLine()) {
        return std::nullopt;
    }
    std::string warning = "warning: the line is set to " + line.Describe() + "; the device talks " +
                          ObservedLineSettings::Device().Describe();
    if (line.echo) {
        warning += "; replies are held back while the line echoes them back";
    }
    return warning;
}

} // namespace melvaro::sim
