/*
 * Runs a ser2net child process for tests. The constructor picks a port and makes a temporary
 * folder. Start writes a YAML configuration there, spawns ser2net with its output sent to a log in
 * that folder, and polls the kernel's socket table until it listens. Stop signals the child and
 * reaps it. The destructor stops it and deletes the folder. WaitForWrittenEnd reads the trace of
 * device writes that ser2net keeps in the same folder, and error_ holds the reason for Start's
 * last failure.
 */
#include "ser2net_process.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp, so the child gets the test's environment.
extern char** environ;

namespace melvaro::test {

namespace {

// ser2net's record of every byte it wrote to the device.
constexpr const char* kWrittenTrace = "written.trace";

using namespace std::chrono_literals;

// Returns the first executable of the two sbin paths. Otherwise it returns the bare name, which
// posix_spawnp looks up in PATH.
std::string Ser2netProgram() {
    // Installed under sbin, which an ordinary user's PATH may lack.
    for (const char* path : {"/usr/sbin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return "ser2net";
}

} // namespace

// Binding to port 0 lets the kernel choose a port, and getsockname reads it back. The socket is
// closed at once, so the port is only free at that moment and another process may take it before
// ser2net binds. Any failure returns -1.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Port 0 calls FreeLoopbackPort, which can give -1. mkdtemp fills in the XXXXXX in place; if it
// fails, dir_ stays empty and Start refuses to run.
Ser2net::Ser2net(std::string device, Kind kind, std::string line, int port)
    : device_(std::move(device)), kind_(kind), line_(std::move(line)),
      port_(port != 0 ? port : FreeLoopbackPort()) {
    char pattern[] = "/tmp/melvaro-ser2net-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        dir_ = made;
    }
}

Ser2net::~Ser2net() {
    Stop(SIGTERM);
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

// Re-reads the whole trace every 10 ms, and a missing file reads as empty. On timeout it returns
// what it last read, so the caller must check the suffix itself.
std::string Ser2net::WaitForWrittenEnd(const std::string& suffix,
                                       std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string written;
    for (;;) {
        std::ifstream trace(dir_ / kWrittenTrace, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(trace), std::istreambuf_iterator<char>());
        if (written.ends_with(suffix) || std::chrono::steady_clock::now() >= until) {
            return written;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Ser2net::Address() const {
    return std::string(kind_ == Kind::Raw ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port_);
}

bool Ser2net::Listening() const {
    // A test connection would make ser2net open the device; the kernel's
    // table of sockets says whether it listens without touching it.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port_);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is a listening socket, so a connected socket on the same port does not count.
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

bool Ser2net::Start() {
    error_.clear();
    // Both come from the constructor, which may have failed to make a folder or find a port.
    if (dir_.empty() || port_ <= 0) {
        error_ = "no folder or no free port for ser2net";
        return false;
    }
    const std::filesystem::path config = dir_ / "ser2net.yaml";
    {
        std::ofstream out(config);
        out << "%YAML 1.1\n---\n"
            << "connection: &device\n"
            << "    accepter: "
            << (kind_ == Kind::Rfc2217 ? "telnet(rfc2217),tcp(nodelay)," : "tcp(nodelay),")
            << "127.0.0.1," << port_ << "\n"
            << "    connector: serialdev," << device_ << "," << line_ << ",local\n"
            << "    options:\n"
            << "        trace-write: " << (dir_ / kWrittenTrace).string() << "\n";
        // Only read here, so SetKickOldUser has effect only before Start.
        if (kickOldUser_) {
            out << "        kickolduser: true\n";
        }
        // Checks the stream after every write, before the file closes at the end of the block.
        if (!out) {
            error_ = "cannot write " + config.string();
            return false;
        }
    }
    const std::string program = Ser2netProgram();
    const std::string log = (dir_ / "ser2net.log").string();
    // -u: no UUCP lock files, which a killed ser2net would leave behind.
    std::vector<std::string> args = {program, "-n", "-d", "-u", "-c", config.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // argv points into the strings in args, which must live until the spawn call.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, and stdout and stderr both go to the truncated log, so
    // everything ser2net prints lands where the early-exit error quotes it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawnp returns an error number instead of setting errno, hence strerror(spawned).
    const int spawned =
        ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        error_ = "cannot start ser2net (scripts/setup.sh installs it): " +
                 std::string(std::strerror(spawned));
        return false;
    }
    // Polls every 10 ms for up to 5 s, checking each time whether the child has ended, so an early
    // exit is reported with its log instead of waiting out the deadline.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!Listening()) {
        int status = 0;
        // This reaps the child; pid_ becomes -1 so Stop and the destructor never signal a pid that
        // is already gone.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream in(log);
            error_ =
                "ser2net ended at once: " + std::string(std::istreambuf_iterator<char>(in), {});
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Killed before failing so that no late listener is left on the port.
            Stop(SIGKILL);
            error_ = "ser2net does not listen on port " + std::to_string(port_);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Does nothing when no child is running. It polls every 5 ms for up to 3 s, then sends SIGKILL and
// waits without a timeout. Setting pid_ to -1 afterwards makes repeated calls harmless.
void Ser2net::Stop(int signal) {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, signal);
    // A ser2net that does not end on a polite signal must not hold the test.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // waitpid returns 0 while the child lives; its pid, or -1 on error, ends the loop.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
}

} // namespace melvaro::test
