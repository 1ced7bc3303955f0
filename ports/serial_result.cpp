/*
 * Turns a SerialStatus into a short fixed text and builds failed results whose message prefers the
 * system's text for the errno over that fixed text.
 */
#include "serial_result.h"

#include "system_error_text.h"

namespace melvaro {

std::string_view StatusName(SerialStatus status) {
    switch (status) {
    case SerialStatus::Ok:
        return "ok";
    case SerialStatus::InvalidPort:
        return "no such port number";
    case SerialStatus::NotFound:
        return "port not found";
    case SerialStatus::Busy:
        return "port in use";
    case SerialStatus::PermissionDenied:
        return "permission denied";
    case SerialStatus::NotATerminal:
        return "not a serial line";
    case SerialStatus::HungUp:
        return "port went away";
    case SerialStatus::TimedOut:
        return "timed out";
    case SerialStatus::Cancelled:
        return "cancelled";
    case SerialStatus::WaitFailed:
        return "wait failed";
    case SerialStatus::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators, since each enumerator returns inside the
    // switch.
    return "unknown";
}

SerialResult SerialResult::Fail(SerialStatus status, int error) {
    SerialResult result;
    result.status = status;
    result.error = error;
    // With no errno the status name stands in, so Fail(SerialStatus::Busy, 0) carries the message
    // "port in use".
    result.message = error != 0 ? SystemErrorText(error) : std::string(StatusName(status));
    return result;
}

} // namespace melvaro
