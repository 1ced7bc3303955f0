#pragma once

#include <string>

#include "platform/serial/serial_result.h"

namespace melvaro {

// What the last Open found, for the UI to show. For a port that opened but
// could not be set up (Open still true, an error box shown) `operation` names
// the failed step; for a port that did not open it is empty.
struct LinkOpenError {
    SerialStatus status = SerialStatus::Ok;
    int error = 0;         // errno
    std::string message;   // the system's text for error
    std::string path;      // the device the COM number resolved to
    std::string operation; // e.g. "SetCommState()"

    bool ok() const { return status == SerialStatus::Ok; }
};

} // namespace melvaro
