#include "sets/link_texts.h"

#include <cstdio>

namespace melvaro {

std::string OpenFailureText(const std::string& label, const LinkOpenError& error) {
    const std::string because = error.message.empty() ? "" : " (" + error.message + ")";
    switch (OpenFailureOf(error)) {
    case OpenFailure::Unreachable:
        return label + ": cannot reach the device" + because;
    case OpenFailure::Missing:
        return label + ": no such port" + because;
    case OpenFailure::Busy:
        return label + ": the port is in use by another program" + because;
    case OpenFailure::Denied:
        return label + ": no permission to open the port" + because +
               ". Serial ports belong to the group dialout: add yourself with '" +
               std::string(kDialoutCommand) + "' and log in again";
    case OpenFailure::NotATerminal:
        return label + ": not a serial port" + because;
    default:
        return label + ": cannot open the port" + because;
    }
}

std::string PrintableReply(std::string_view reply, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < reply.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(reply[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (reply.size() > limit) {
        out += "...";
    }
    return out;
}

} // namespace melvaro
