#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro::ctl {

// The desktop program keeps its settings with Qt's QSettings under the
// organisation and application "melvaro": on Linux the INI file
// ~/.config/melvaro/melvaro.conf. melvaro-ctl has no Qt, yet must resolve a
// COM port exactly as the program does, so it reads that file itself.
inline constexpr std::string_view kSettingsOrganisation = "melvaro";
inline constexpr std::string_view kSettingsApplication = "melvaro";
// Earlier versions of the program kept the file under these names; the
// program moves it at its next start, and until then it is read last.
inline constexpr std::string_view kEarlierSettingsOrganisation =
    "Local AppWizard-Generated Applications";
inline constexpr std::string_view kEarlierSettingsApplication = "Melvaro";

// Reads an environment variable; nothing when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

// The files QSettings reads, in its order of precedence: the user's file for
// the program, the user's file for the organisation, then the same two under
// each system configuration folder; last, the user's file of an earlier
// version that the program has not moved yet.
std::vector<std::string> ProgramSettingsFiles(const EnvironmentLookup& environment);

// The value of `key` ("ports/COM3") in the text of a QSettings INI file, as
// QSettings().value(key).toString() gives it; nothing when absent or when
// the entry is not a single text.
std::optional<std::string> IniValue(std::string_view fileText, std::string_view key);

// The value the program would see for `key`, from the first of its files
// that has the entry.
std::optional<std::string> ProgramSetting(std::string_view key,
                                          const EnvironmentLookup& environment);

} // namespace melvaro::ctl
