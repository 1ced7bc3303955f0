/*
 * Runs programs as child processes for the end-to-end tests. Run forks, points the child's
 * standard output and error at pipes and its input at /dev/null, applies the environment and an
 * optional drop to uid/gid 65534, and then execs. The parent reads both pipes until they close or
 * 30 seconds pass. Simulator starts melvaro-sim in the same way, takes its first output line as
 * the device path and stops it on destruction.
 */
#include "ctl_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace melvaro::test {
namespace {

// Generous: the sanitizer trees are slow and the machine is shared.
constexpr auto kWait = std::chrono::seconds(30);

// Milliseconds left for poll, rounded up, so 0.3 ms left waits 1 ms instead of spinning; 0 once
// the deadline has passed.
int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    return left.count() <= 0
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// A copy of a program where an unprivileged user can run it: the build tree
// may lie in a folder only its owner can enter (root's home, mktemp -d).
// Removed with the object.
class ReachableCopy {
public:
    explicit ReachableCopy(const std::string& program) {
        char folder[] = "/tmp/melvaro-unprivileged-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            return;
        }
        folder_ = folder;
        const std::filesystem::path copy = folder_ / std::filesystem::path(program).filename();
        std::error_code error;
        std::filesystem::copy_file(program, copy, error);
        // mkdtemp makes the folder 0700, which would keep the other user out of it.
        if (error || ::chmod(folder, 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) {
            return;
        }
        path_ = copy.string();
    }
    ~ReachableCopy() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    const std::string& Path() const { return path_; } // empty when the copy failed

private:
    std::filesystem::path folder_;
    std::string path_;
};

} // namespace

Outcome Run(const std::vector<std::string>& argv, const RunOptions& options) {
    std::optional<ReachableCopy> reachable;
    // Made before fork so the child can exec the copy; the copy is removed when Run returns.
    if (options.asNobody && ::getuid() == 0 && !argv.empty()) {
        reachable.emplace(argv[0]);
    }
    int out[2], err[2];
    // O_CLOEXEC keeps every pipe end out of the executed program except the two dup2'd onto its
    // outputs.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        for (const auto& [name, value] : options.environment) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (options.asNobody && ::getuid() == 0) {
            // Groups and gid come first, because once setuid drops root they can no longer be
            // changed. The exit code 126 tells this failure apart from exec's 127.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(126);
            }
        }
        std::vector<char*> raw;
        for (const std::string& arg : argv) {
            raw.push_back(const_cast<char*>(arg.c_str()));
        }
        // raw[0] serves both as the path execv runs and as the child's argv[0].
        if (reachable && !reachable->Path().empty()) {
            raw[0] = const_cast<char*>(reachable->Path().c_str());
        }
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&outcome.out, &outcome.err};
    int open = 2;
    // With no signalWhen, signalled starts true and poll waits the whole remaining time; otherwise
    // poll wakes every 5 ms at most to ask again.
    bool signalled = !options.signalWhen;
    while (open > 0) {
        const int left = Remaining(deadline);
        const int ready = ::poll(fds, 2, signalled ? left : std::min(left, 5));
        if (!signalled && options.signalWhen()) {
            ::kill(pid, options.signal);
            signalled = true;
        }
        if (ready < 0 || (ready == 0 && left == 0)) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents; read then returns 0, and the fd becomes -1 so poll
            // skips it.
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    // Streams still open mean time ran out; SIGKILL lets the waitpid below return.
    if (open > 0) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run that timed out or was killed by a signal reports -1.
    outcome.exitCode = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

Simulator::Simulator(const std::filesystem::path& dir, std::vector<std::string> args) {
    // Each simulator in the process gets its own log: sim-1.log, sim-2.log.
    static int count = 0;
    log_ = dir / ("sim-" + std::to_string(++count) + ".log");
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    args.insert(args.begin(), {MELVARO_SIM_PATH, "--log", log_.string()});
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> raw;
        for (const std::string& arg : args) {
            raw.push_back(const_cast<char*>(arg.c_str()));
        }
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1]; // the simulator ends when this closes
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    pollfd pfd{out[0], POLLIN, 0};
    std::string line;
    // Read byte by byte, so nothing past the first newline leaves the pipe; the loop stops at
    // end-of-file or after 30 seconds.
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, Remaining(deadline)) > 0) {
        char c;
        if (::read(out[0], &c, 1) != 1) {
            break;
        }
        line += c;
    }
    ::close(out[0]);
    // With no newline, the whole text read, possibly empty, becomes the path.
    path_ = line.substr(0, line.find('\n'));
}

Simulator::~Simulator() {
    if (pid_ > 0) {
        ::close(stdin_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string Simulator::Log() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace melvaro::test
