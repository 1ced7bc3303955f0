/*
 * Finds, starts and stops the simulator child process for a demo and prepares its log file.
 * FindSimulator, LogFolder and PrepareLog are static helpers that produce the program path and log
 * path Start takes. Start spawns the program with stdin and stdout on pipes, reads one stdout line
 * as the device path and keeps the stdin write end open. Stop is run by Start first and by the
 * destructor. It closes that end, signals and reaps the child, and clears the path, so DevicePath
 * is empty whenever Start has not succeeded.
 */
#include "app/demo_device.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

extern char** environ;

namespace melvaro {
namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr std::chrono::hours kLogLifetime{24 * 7};
constexpr const char* kLogPrefix = "melvaro-sim-";
constexpr const char* kLogSuffix = ".log";

// A candidate counts only if it is non-empty, executable by this process and a regular file, so a
// directory with the execute bit is skipped.
bool IsExecutable(const std::filesystem::path& p) {
    return !p.empty() && ::access(p.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(p);
}

} // namespace

CDemoDevice::~CDemoDevice() {
    Stop();
}

std::string CDemoDevice::FindSimulator() {
    if (const char* env = std::getenv("MELVARO_SIM"); env && IsExecutable(env)) {
        return env;
    }
    std::error_code ec;
    // On Linux this link names this program's own binary; if it cannot be read, the search goes
    // straight on to PATH.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto dir = self.parent_path();
        for (const auto& candidate : {dir / "melvaro-sim", dir / ".." / "sim" / "melvaro-sim"}) {
            if (IsExecutable(candidate)) {
                return std::filesystem::weakly_canonical(candidate).string();
            }
        }
    }
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        std::size_t start = 0;
        // Using `<=` lets an entry after a trailing colon run as well: an empty entry is tried as
        // the plain relative path melvaro-sim. For "/a:/b" the entries are "/a" (end 2) and "/b"
        // (end clamped to 5), then start 6 ends the loop.
        while (start <= all.size()) {
            const std::size_t end = std::min(all.find(':', start), all.size());
            const auto candidate =
                std::filesystem::path(all.substr(start, end - start)) / "melvaro-sim";
            if (IsExecutable(candidate)) {
                return candidate.string();
            }
            start = end + 1;
        }
    }
    return {};
}

std::filesystem::path CDemoDevice::LogFolder() {
    namespace fs = std::filesystem;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && fs::path(state).is_absolute()) {
        return fs::path(state) / "melvaro";
    }
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives /.local/state/melvaro.
    return fs::path(home != nullptr && *home != '\0' ? home : "/") / ".local" / "state" / "melvaro";
}

std::filesystem::path CDemoDevice::PrepareLog(const std::filesystem::path& folder,
                                              std::filesystem::file_time_type now,
                                              std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        // A path that exists as a plain file leaves ec clear, so ENOTDIR's text is the reason.
        error = folder.string() + ": " + (ec ? ec.message() : std::strerror(ENOTDIR));
        return {};
    }
    // Only our own logs go, and only old ones: a second demo running now keeps its log.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kLogPrefix) || !name.ends_with(kLogSuffix) ||
            !entry.is_regular_file(ec)) {
            continue;
        }
        const auto written = entry.last_write_time(ec);
        // An entry whose time cannot be read is kept; the cutoff is 168 hours before `now`.
        if (!ec && written < now - kLogLifetime) {
            fs::remove(entry.path(), ec);
        }
    }
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The process id keeps apart two demos started in the same second.
    return folder /
           (std::string(kLogPrefix) + stamp + "-" + std::to_string(::getpid()) + kLogSuffix);
}

bool CDemoDevice::Start(const std::string& simulator, const std::string& logFile,
                        std::string& error) {
    Stop();
    int in[2], out[2];
    // Close-on-exec keeps the pipes' originals out of the child; only the copies made on 0 and 1
    // survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {simulator, "--log", logFile};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc =
        ::posix_spawn(&child_, simulator.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Kept before rc is checked so that Stop closes it on every failure path.
    stdinFd_ = in[1];
    if (rc != 0) {
        child_ = -1;
        error = std::strerror(rc);
        ::close(out[0]);
        // child_ is already -1 here, so Stop only closes the stdin end.
        Stop();
        return false;
    }

    // The first line is the device path.
    std::string line;
    bool done = false;
    // One byte per read so nothing past the newline is taken; the timeout applies to each byte,
    // not to the whole line, and an interrupted poll is retried.
    while (!done) {
        pollfd pfd{out[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            error = "the simulator did not report its device path";
            break;
        }
        char c = 0;
        const ssize_t n = ::read(out[0], &c, 1);
        if (n <= 0) {
            error = "the simulator ended before reporting its device path";
            break;
        }
        if (c == '\n') {
            done = true;
        } else {
            line += c;
        }
    }
    ::close(out[0]); // the log goes to logFile; nothing more is read from stdout
    if (!done || line.empty()) {
        Stop();
        return false;
    }
    devicePath_ = line;
    return true;
}

void CDemoDevice::Stop() {
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
        stdinFd_ = -1;
    }
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    devicePath_.clear();
}

} // namespace melvaro
