#include "pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace melvaro::sim {
namespace {

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

PtyPair::~PtyPair() {
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

std::optional<std::string> PtyPair::Open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return Failure("cannot open a pseudo-terminal");
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return Failure("cannot unlock the pseudo-terminal");
    }
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        return Failure("cannot name the pseudo-terminal");
    }
    slavePath_ = name;
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return Failure("cannot make the pseudo-terminal non-blocking");
    }
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) {
        return Failure("cannot open the pseudo-terminal's slave");
    }
    // A new terminal starts in cooked mode with echo. Echo would throw every reply
    // straight back at us before the program has set its own raw mode; output
    // processing would mangle raw block bytes. A real serial line does neither. The
    // speed stays at the terminal's default, so a program that never sets the line
    // still gets warned.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        return Failure("cannot read the terminal settings");
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        return Failure("cannot set the terminal to raw mode");
    }
    return std::nullopt;
}

std::optional<ObservedLineSettings> PtyPair::ReadLineSettings() const {
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        return std::nullopt;
    }
    return ObservedLineSettings::FromTermios(tio);
}

} // namespace melvaro::sim
