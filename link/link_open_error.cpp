/*
 * Turns a failed open into the OpenFailure every front end words its message from. It also builds
 * the log line for a port the user lacks permission to open, which points the user at the dialout
 * group.
 */
#include "link/link_open_error.h"

#include "ports/port_resolver.h"

namespace melvaro {

OpenFailure OpenFailureOf(const LinkOpenError& error) {
    switch (error.status) {
    case SerialStatus::NotFound:
    case SerialStatus::InvalidPort:
        // A network address (ser2net) is not missing but out of reach.
        return error.path.find("://") != std::string::npos ? OpenFailure::Unreachable
                                                           : OpenFailure::Missing;
    case SerialStatus::Busy:
        return OpenFailure::Busy;
    case SerialStatus::PermissionDenied:
        return OpenFailure::Denied;
    case SerialStatus::NotATerminal:
        return OpenFailure::NotATerminal;
    default:
        return OpenFailure::Other;
    }
}

std::string PermissionDeniedLogLine(int portNumber, const std::string& path,
                                    std::string_view systemText) {
    // Port 0 means the port was named by its path, so only the path is shown. Otherwise
    // PortName(portNumber) comes first and the path follows in parentheses. Example: port 0 with
    // path "/dev/ttyUSB0" gives "/dev/ttyUSB0: <system text>. Serial ports belong to…".
    return (portNumber != 0 ? PortName(portNumber) + " (" + path + ")" : path) + ": " +
           std::string(systemText) +
           ". Serial ports belong to the group dialout: add the user to it (" +
           std::string(kDialoutCommand) + ") and log in again.";
}

} // namespace melvaro
