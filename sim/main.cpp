// melvaro-sim: the virtual pre-amplifier on a pseudo-terminal.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/parameter_file.h"
#include "paced_line.h"
#include "pty_pair.h"
#include "sim_options.h"
#include "sim_session.h"
#include "slave_link.h"

using namespace melvaro;
using namespace melvaro::sim;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Replies waiting for a client that does not read are capped; beyond this the
// line is plainly dead and more bytes would only eat memory.
constexpr std::size_t kMaxUnsent = 64 * 1024;

void Complain(const std::string& text) {
    std::fprintf(stderr, "melvaro-sim: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string LoadFailure(const std::string& path, const FileResult& result) {
    switch (result.status) {
    case FileStatus::InvalidSize:
        return path + " is not a parameter file: it must be exactly " +
               std::to_string(ParameterBlock::kSize) + " bytes long";
    default:
        return "cannot read " + path + ": " + result.systemMessage;
    }
}

// Standard input ends the simulator when its writer goes away. Only a pipe, a
// socket or a terminal can tell us that: /dev/null and files are at their end
// from the start, and a program run in the background gets /dev/null.
bool StdinIsWatched() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) {
        return false;
    }
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDIN_FILENO);
}

int PollTimeout(const SimSession& session, const PacedLine& in, const PacedLine& out) {
    std::optional<Clock::time_point> next = session.NextDeadline();
    for (const std::optional<Clock::time_point>& line : {in.NextDue(), out.NextDue()}) {
        if (line && (!next || *line < *next)) {
            next = line;
        }
    }
    if (!next) {
        return -1;
    }
    const auto wait = *next - Clock::now();
    if (wait <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up: waking a little late is harmless, waking early would spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

enum class End { Asked, Failed };

// `in` carries what the program sends to the device, `out` the replies.
End Run(PtyPair& pty, SimSession& session, int signals, PacedLine& in, PacedLine& out) {
    bool watchStdin = StdinIsWatched();
    std::string unsent;
    bool warnedOverflow = false;
    std::vector<std::uint8_t> buffer(4096);

    for (;;) {
        pollfd fds[3] = {
            {signals, POLLIN, 0},
            {pty.Master(), static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT)), 0},
            {watchStdin ? STDIN_FILENO : -1, POLLIN, 0},
        };
        const int ready = ::poll(fds, 3, PollTimeout(session, in, out));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            Complain(std::string("poll failed: ") + std::strerror(errno));
            return End::Failed;
        }

        if (fds[0].revents != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info) {
                return End::Asked;
            }
        }

        if (fds[2].revents != 0) {
            char discard[256];
            const ssize_t n = ::read(STDIN_FILENO, discard, sizeof discard);
            if (n == 0) {
                return End::Asked;
            }
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                // A terminal we may not read from (we run in the background):
                // stop watching it rather than being woken for ever.
                watchStdin = false;
            }
        }

        if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
            Complain("the pseudo-terminal failed");
            return End::Failed;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(pty.Master(), buffer.data(), buffer.size());
            if (n > 0) {
                in.Push(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                         static_cast<std::size_t>(n)),
                        Clock::now());
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Cannot happen while we hold the slave; never spin on it if it does.
                Complain(n == 0 ? std::string("the pseudo-terminal hung up")
                                : std::string("cannot read the pseudo-terminal: ") +
                                      std::strerror(errno));
                return End::Failed;
            }
        }

        const auto now = Clock::now();
        if (const std::string arrived = in.TakeDue(now); !arrived.empty()) {
            session.Receive(
                std::span(reinterpret_cast<const std::uint8_t*>(arrived.data()), arrived.size()),
                now);
        }
        session.Expire(now);
        out.Push(session.TakeDue(now), now);
        std::string due = out.TakeDue(now);
        if (unsent.size() + due.size() > kMaxUnsent) {
            if (!warnedOverflow) {
                Complain("nobody reads the replies; further replies are dropped");
                warnedOverflow = true;
            }
        } else {
            unsent += due;
        }
        if (!unsent.empty()) {
            const ssize_t n = ::write(pty.Master(), unsent.data(), unsent.size());
            if (n > 0) {
                unsent.erase(0, static_cast<std::size_t>(n));
                warnedOverflow = false;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                Complain(std::string("cannot send a reply: ") + std::strerror(errno));
                return End::Failed;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = SimOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        Complain(error + "\nTry 'melvaro-sim --help'.");
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(SimOptions::Usage().c_str(), stdout);
        return 0;
    }

    ParameterBlock block;
    ResetParameters(block);
    if (!options->loadFile.empty()) {
        const FileResult loaded = LoadParameterFile(options->loadFile, block);
        if (!loaded.ok()) {
            Complain(LoadFailure(options->loadFile, loaded));
            return kExitUsage;
        }
    }

    std::FILE* log = stdout;
    if (!options->logFile.empty()) {
        log = std::fopen(options->logFile.c_str(), "ae");
        if (log == nullptr) {
            Complain("cannot open the log " + options->logFile + ": " + std::strerror(errno));
            return kExitUsage;
        }
    }

    // Ending signals are taken through a descriptor, so they wake poll() and the
    // link is removed on the way out. A reader that went away must not kill us
    // through SIGPIPE, and a read of a terminal from the background must fail
    // rather than stop us.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        Complain(std::string("cannot watch signals: ") + std::strerror(errno));
        return kExitFailure;
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTTIN, SIG_IGN);

    PtyPair pty;
    if (auto failure = pty.Open()) {
        Complain(*failure);
        return kExitFailure;
    }
    SlaveLink link;
    if (!options->linkPath.empty()) {
        if (auto failure = link.Make(options->linkPath, pty.SlavePath())) {
            Complain(*failure);
            return kExitUsage;
        }
    }

    std::printf("%s\n", pty.SlavePath().c_str());
    std::fflush(stdout);

    DeviceModel device(block);
    device.SetStoreFile(options->storeFile);
    FrameLogger logger(log);
    SimSession session(
        std::move(device), ReplyFaults(options->faults), &logger,
        [&pty] { return pty.ReadLineSettings(); }, Complain);

    const Clock::duration byteTime =
        options->pace ? PacedLine::kByteTime9600_8N2 : Clock::duration::zero();
    PacedLine in(byteTime);
    PacedLine out(byteTime);
    const End end = Run(pty, session, signals, in, out);
    link.Remove();
    if (log != stdout) {
        std::fclose(log);
    }
    ::close(signals);
    return end == End::Asked ? 0 : kExitFailure;
}
