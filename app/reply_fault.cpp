#include "app/reply_fault.h"

#include <cstdio>

#include "device/protocol.h"

namespace melvaro {
namespace {

// The head as it can stand in a box: control and high bytes as \xNN.
std::string Shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

} // namespace

std::string ReplyFault(std::string_view command, std::string_view reply) {
    if (reply.empty()) {
        return "no reply";
    }
    if (Head(reply) != Head(command)) {
        return "unexpected reply \"" + Shown(Head(reply)) + "\"";
    }
    if (command == command::kRead && reply.size() < kReadReplySize) {
        return "reply too short (" + std::to_string(reply.size()) + " characters)";
    }
    // The right head and no end yet: the rest never came.
    return "reply incomplete";
}

} // namespace melvaro
