#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace melvaro {

// "COM1" to "COM9" are names, not devices. COMn means, in this order:
//   1. the path in the environment variable MELVARO_COMn, when set and not empty;
//   2. the settings entry "ports/COMn", through the lookup the program installs;
//   3. /dev/ttyS<n-1>, the n-th on-board UART.
// Where a path goes, a device on the network may go as well: tcp://HOST:PORT
// or rfc2217://HOST:PORT (port_address.h). Resolution passes them on as they
// are; opening tells them apart (port_channel.h).
inline constexpr int kMinPortNumber = 1;
inline constexpr int kMaxPortNumber = 9;

// Answers a settings key such as "ports/COM3" with its value, or nothing.
// The desktop program plugs its settings store in here; the link knows no UI.
using PortSettingsLookup = std::function<std::optional<std::string>(std::string_view key)>;

// Installs the settings lookup for every later resolution (an empty function
// removes it). Any thread.
void SetPortSettingsLookup(PortSettingsLookup lookup);

std::string PortName(int portNumber);            // "COM3"
std::string PortSettingsKey(int portNumber);     // "ports/COM3"
std::string PortEnvironmentName(int portNumber); // "MELVARO_COM3"

// The device path or network address COMn stands for right now, or an empty
// text for a number outside 1..9. The port dialog shows it as each button's tool tip.
std::string ResolvePortPath(int portNumber);

// A port as a user names it: "COM1" to "COM9" (any case) gives its number,
// anything else (a device path) gives nothing.
std::optional<int> PortNumberFromName(std::string_view port);

// What a port named by the user stands for right now: COMn resolved as
// above, anything else taken as the device itself. The command line and the
// link resolve through here, so both mean the same by a name.
std::string ResolvePort(std::string_view port);

} // namespace melvaro
