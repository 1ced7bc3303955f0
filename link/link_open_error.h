#pragma once

#include <string>
#include <string_view>

#include "ports/serial_result.h"

namespace melvaro {

// What the last Open found, for the caller to word. For a port that opened
// but could not be set up (Open still true, the problem reported to the sink)
// `operation` names the failed step as the desktop program's box does; for a
// port that did not open it is empty.
struct LinkOpenError {
    SerialStatus status = SerialStatus::Ok;
    int error = 0;         // errno
    std::string message;   // the system's text for error
    std::string path;      // the device the COM number resolved to
    std::string operation; // e.g. "SetCommState()"

    bool ok() const { return status == SerialStatus::Ok; }
};

// Why a port did not open, in the terms every front end words it in (the
// desktop program in its boxes, melvaro-ctl on stderr, the service in a
// room's reason).
enum class OpenFailure {
    Unreachable,  // a device on the network that could not be reached
    Missing,      // no such device
    Busy,         // another program holds it
    Denied,       // not ours to open: the dialout group
    NotATerminal, // the path is no serial line
    Other,
};
OpenFailure OpenFailureOf(const LinkOpenError& error);

// What gets a user into the group that owns the serial ports.
inline constexpr std::string_view kDialoutCommand = "sudo usermod -aG dialout $USER";

// The log line for a port the user may not open (LinkProblemKind::OpenDenied):
// the port (COMn and its path, or the path), the system's text, and how to
// get the permission.
std::string PermissionDeniedLogLine(int portNumber, const std::string& path,
                                    std::string_view systemText);

} // namespace melvaro
