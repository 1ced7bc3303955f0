#include "app/port_open_reason.h"

#include "ports/port_resolver.h"

namespace melvaro {

std::string PortOpenReason(int portNumber, const LinkOpenError& error) {
    std::string line = error.path.empty() ? PortName(portNumber) : error.path;
    line += ": ";
    line += error.message;
    // The system's words for a busy lock or a file that is no terminal name an
    // ioctl or a retry; say what they mean here.
    switch (OpenFailureOf(error)) {
    case OpenFailure::Denied:
        line += " (串行口属于 dialout 组: 请执行 " + std::string(kDialoutCommand) + " 后重新登录)";
        break;
    case OpenFailure::Busy:
        line += " (已被另一个程序占用)";
        break;
    case OpenFailure::NotATerminal:
        line += " (不是串行口设备)";
        break;
    default:
        break;
    }
    return line;
}

} // namespace melvaro
