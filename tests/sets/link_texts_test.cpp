#include "sets/link_texts.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(PrintableReply, EscapesWhatATerminalWouldActOnAndCutsLongReplies) {
    struct Case {
        std::string reply;
        std::size_t limit;
        std::string printed;
    };
    const Case cases[] = {
        {"{ok}", 24, "{ok}"},
        {std::string("a\0b", 3), 24, "a\\x00b"},
        {"\x1b[2J\\", 24, "\\x1b[2J\\x5c"}, // an escape sequence, and the escape character itself
        {"\xe5\xba\x94", 24, "\\xe5\\xba\\x94"},
        {"0123456789", 4, "0123..."},
        {"0123", 4, "0123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableReply(c.reply, c.limit), c.printed);
    }
}

TEST(OpenFailureText, NamesTheReasonAPersonCanActOn) {
    struct Case {
        SerialStatus status;
        std::string path;
        std::string start;
    };
    const Case cases[] = {
        {SerialStatus::NotFound, "/dev/ttyUSB0", "P: no such port (E)"},
        // A board on the network is not missing when it does not answer.
        {SerialStatus::NotFound, "tcp://board:4001", "P: cannot reach the device (E)"},
        {SerialStatus::Busy, "/dev/ttyUSB0", "P: the port is in use by another program (E)"},
        {SerialStatus::PermissionDenied, "/dev/ttyUSB0", "P: no permission to open the port (E)"},
    };
    for (const Case& c : cases) {
        LinkOpenError error;
        error.status = c.status;
        error.message = "E";
        error.path = c.path;
        const std::string text = OpenFailureText("P", error);
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        // Only a permission problem is one the user mends with a command.
        EXPECT_EQ(text.find(kDialoutCommand) != std::string::npos,
                  c.status == SerialStatus::PermissionDenied)
            << text;
    }
}

// The advice follows who may open the device: a pty another user started is
// no matter of the dialout group.
TEST(OpenFailureText, APermissionProblemIsWordedByWhoMayOpenTheDevice) {
    struct Case {
        std::optional<PortAccess> access;
        std::string advice;
    };
    const std::string dialout = "Serial ports belong to the group dialout: add yourself with '" +
                                std::string(kDialoutCommand) + "' and log in again";
    const Case cases[] = {
        {PortAccess{"root", "dialout", 0660}, dialout},
        {std::nullopt, dialout}, // gone, or not to be looked at
        {PortAccess{"alice", "tty", 0620},
         "/dev/pts/5 belongs to alice and only alice may open it (mode 0620)"},
        {PortAccess{"root", "root", 0600},
         "/dev/pts/5 belongs to root and only root may open it (mode 0600)"},
        {PortAccess{"root", "dialout", 0600},
         "/dev/pts/5 belongs to root and only root may open it (mode 0600)"},
        {PortAccess{"root", "plugdev", 0660},
         "/dev/pts/5 belongs to root and the group plugdev (mode 0660): add yourself with "
         "'sudo usermod -aG plugdev $USER' and log in again"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeniedAdvice("/dev/pts/5", c.access), c.advice);
    }
}

} // namespace
} // namespace melvaro
