/*
 * Starts melvarod as a child process for tests and watches it. ServiceProcess forks and execs the
 * service with its output going to a log file. A test can then wait for its port, read or poll the
 * log, signal it, ask whether it still runs, and end it. Stop reaps the child, and the destructor
 * calls Stop, so the object owns the process for its lifetime. RunService instead runs one command
 * to completion: it feeds stdin through a pipe and collects stdout, stderr and the exit code.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace melvaro::test {

ServiceProcess::ServiceProcess(const std::filesystem::path& config,
                               const std::filesystem::path& log, int descriptors)
    : log_(log) {
    // The child sets its limits and environment before exec, so they apply to the service only.
    // The parent just keeps the pid and returns at once, without waiting for the service to start.
    // If exec fails, _exit(127) ends the child without running the test process's exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
        if (descriptors > 0) {
            // Soft and hard limits are set equal, so the service cannot raise its soft limit above
            // this number.
            const rlimit limit{static_cast<rlim_t>(descriptors), static_cast<rlim_t>(descriptors)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        // The venue's memory beside its configuration unless that says otherwise,
        // never in the tester's own state folder.
        ::unsetenv("STATE_DIRECTORY");
        ::setenv("XDG_STATE_HOME", std::filesystem::absolute(config).parent_path().c_str(), 1);
        // O_TRUNC starts each run with an empty log, so Log and AwaitLog see only this run's
        // output.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execl(MELVAROD_PATH, MELVAROD_PATH, "--config", config.c_str(), nullptr);
        ::_exit(127);
    }
}

ServiceProcess::~ServiceProcess() {
    Stop();
}

int ServiceProcess::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Up to 200 polls 25 ms apart, about 5 s, before SIGKILL. Setting pid_ to -1 afterwards makes
    // a second Stop, such as the destructor's, return -1 at once.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

bool ServiceProcess::WaitListening(int port) const {
    // Up to 400 tries 50 ms apart, about 20 s, each with a fresh socket. If the child has already
    // exited, waitpid reaps it and the wait ends false at once instead of running out the time.
    for (int i = 0; i < 400; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (ok) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string ServiceProcess::Log() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ServiceProcess::AwaitLog(const std::string& piece, int waitMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (Log().find(piece) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void ServiceProcess::Signal(int signal) const {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

bool ServiceProcess::Running() const {
    // Looked at without reaping it, so Stop still sees how it ended.
    siginfo_t info{};
    // With WNOHANG, waitid leaves si_pid at 0 while the child has not exited. Since info starts
    // zeroed, a still-running child reads as 0 here.
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

ServiceOutcome RunService(const std::vector<std::string>& args, const std::string& input) {
    ServiceOutcome outcome;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        // A failed pipe returns the outcome untouched, exitCode -1, without starting anything.
        return outcome;
    }
    const pid_t pid = ::fork();
    // dup2 gives the new descriptors no O_CLOEXEC, so stdin, stdout and stderr survive exec, while
    // every original pipe end, opened with O_CLOEXEC, closes in the service.
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        std::vector<char*> raw{const_cast<char*>(MELVAROD_PATH)};
        for (const std::string& arg : args) {
            raw.push_back(const_cast<char*>(arg.c_str()));
        }
        raw.push_back(nullptr);
        ::execv(MELVAROD_PATH, raw.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    // Small outputs: read one pipe after the other.
    char buffer[4096];
    // The parent closed its copies of the child's ends and closed stdin after writing `input`. So
    // the child sees the end of its input, and each read loop stops at end of file once the child
    // closes its side.
    for (auto [fd, into] : {std::pair{out[0], &outcome.out}, std::pair{err[0], &outcome.err}}) {
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            into->append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child was ended by a signal rather than by exiting.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace melvaro::test
