#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace melvaro {

// What became of one call into the serial services. Every failure keeps the
// errno it came from and the system's text for it, so the link can put the
// system's own words into its error box and the UI can show them later.
enum class SerialStatus : unsigned char {
    Ok,
    InvalidPort,      // no such COM number (only COM1 to COM9 exist)
    NotFound,         // the path does not exist or has no device behind it
    Busy,             // another program holds the port
    PermissionDenied, // the user may not open the device
    NotATerminal,     // the path exists but is no serial line
    HungUp,           // the device went away (adapter pulled, other end closed)
    TimedOut,         // a write did not finish in its time
    Cancelled,        // a wait was ended by a shutdown request
    WaitFailed,       // waiting for the port failed
    Failed,           // any other system error
};

std::string_view StatusName(SerialStatus status);

struct SerialResult {
    SerialStatus status = SerialStatus::Ok;
    int error = 0;       // errno, 0 when none applies
    std::string message; // the system's text for error

    bool ok() const { return status == SerialStatus::Ok; }
    explicit operator bool() const { return ok(); }

    static SerialResult Success() { return {}; }
    static SerialResult Fail(SerialStatus status, int error);
};

// A read: how many bytes came (0 = nothing waiting right now) or why none did.
struct SerialReadResult {
    SerialResult result;
    std::size_t count = 0;
};

} // namespace melvaro
