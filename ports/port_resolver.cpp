/*
 * Maps the names COM1 to COM9 to what they stand for. It tries the environment first, then the
 * installed settings lookup, then an on-board UART path. The lookup is process-wide state behind a
 * mutex: SetPortSettingsLookup replaces it, and each resolution copies it out.
 */
#include "port_resolver.h"

#include <cstdlib>
#include <mutex>

namespace melvaro {

namespace {

// Guards the installed lookup: the window thread may replace it while the
// port dialog asks for tool tips from the same or another thread.
std::mutex& LookupMutex() {
    // Function-local statics are built on first use, so the mutex and the lookup exist before any
    // caller, whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

PortSettingsLookup& Lookup() {
    static PortSettingsLookup lookup;
    return lookup;
}

bool ValidNumber(int portNumber) {
    return portNumber >= kMinPortNumber && portNumber <= kMaxPortNumber;
}

} // namespace

void SetPortSettingsLookup(PortSettingsLookup lookup) {
    std::lock_guard lock(LookupMutex());
    Lookup() = std::move(lookup);
}

std::string PortName(int portNumber) {
    return "COM" + std::to_string(portNumber);
}

std::string PortSettingsKey(int portNumber) {
    return "ports/" + PortName(portNumber);
}

std::string PortEnvironmentName(int portNumber) {
    return "MELVARO_" + PortName(portNumber);
}

std::string ResolvePortPath(int portNumber) {
    if (!ValidNumber(portNumber)) {
        return {};
    }
    // An empty variable counts as unset and falls through to the settings.
    if (const char* fromEnvironment = std::getenv(PortEnvironmentName(portNumber).c_str());
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    // Copying the function under the lock lets a concurrent SetPortSettingsLookup replace the
    // stored one while this copy is still being called.
    PortSettingsLookup lookup;
    {
        std::lock_guard lock(LookupMutex());
        lookup = Lookup();
    }
    // Called outside the lock: the lookup may take its own locks.
    if (lookup) {
        if (std::optional<std::string> fromSettings = lookup(PortSettingsKey(portNumber));
            fromSettings && !fromSettings->empty()) {
            return *fromSettings;
        }
    }
    // COMn counts from 1 and the device suffix from 0: COM1 gives /dev/ttyS0 and COM9 gives
    // /dev/ttyS8.
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::optional<int> PortNumberFromName(std::string_view port) {
    if (port.size() != 4) {
        return std::nullopt;
    }
    const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(port[0]) != 'C' || upper(port[1]) != 'O' || upper(port[2]) != 'M') {
        return std::nullopt;
    }
    // Only one digit is read: "COM10" already failed the size check and "COM0" fails here, so
    // ResolvePort takes both as device paths.
    const int number = port[3] - '0';
    if (!ValidNumber(number)) {
        return std::nullopt;
    }
    return number;
}

std::string ResolvePort(std::string_view port) {
    if (const std::optional<int> number = PortNumberFromName(port)) {
        return ResolvePortPath(*number);
    }
    return std::string(port);
}

} // namespace melvaro
