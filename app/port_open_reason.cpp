#include "app/port_open_reason.h"

#include "platform/serial/port_resolver.h"

namespace melvaro {

std::string PortOpenReason(int portNumber, const LinkOpenError& error) {
    std::string line = error.path.empty() ? PortName(portNumber) : error.path;
    line += ": ";
    line += error.message;
    // The system's words for a busy lock or a file that is no terminal name an
    // ioctl or a retry; say what they mean here.
    switch (error.status) {
    case SerialStatus::PermissionDenied:
        line += " (串行口属于 dialout 组: 请执行 sudo usermod -aG dialout $USER 后重新登录)";
        break;
    case SerialStatus::Busy:
        line += " (已被另一个程序占用)";
        break;
    case SerialStatus::NotATerminal:
        line += " (不是串行口设备)";
        break;
    default:
        break;
    }
    return line;
}

} // namespace melvaro
