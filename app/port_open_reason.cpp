#include "app/port_open_reason.h"

#include <cerrno>

#include "device/outside_text.h"
#include "ports/port_address.h"
#include "ports/port_resolver.h"

namespace melvaro {

namespace {

// Why an address (from MELVARO_COMn or the settings) is no port address;
// empty when it is one.
std::string MalformedReason(const std::string& path) {
    int error = 0;
    if (path.empty() || ParsePortAddress(path, error)) {
        return {};
    }
    if (path.find('\0') != std::string::npos) {
        return "不是端口地址 (含有 NUL 字节)";
    }
    if (error == EPROTONOSUPPORT) {
        return "不是端口地址 (未知的协议, 请用 tcp:// 或 rfc2217://)";
    }
    return "不是端口地址 (应为 tcp://主机:端口 或 rfc2217://主机:端口, 端口 1 到 65535, "
           "IPv6 地址加方括号)";
}

} // namespace

std::string PortOpenReason(int portNumber, const LinkOpenError& error) {
    std::string line = error.path.empty() ? PortName(portNumber) : Escaped(error.path);
    line += ": ";
    if (const std::string malformed = MalformedReason(error.path); !malformed.empty()) {
        return line + malformed;
    }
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
