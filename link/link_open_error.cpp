#include "link/link_open_error.h"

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

} // namespace melvaro
