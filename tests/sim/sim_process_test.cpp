// End to end: the real melvaro-sim, talked to through its pseudo-terminal by a
// plain termios client, the way the program's serial code talks to a device.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/parameter_block.h"
#include "device/parameter_file.h"
#include "device/protocol.h"
#include "sim/reply_faults.h"

// environ is passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace melvaro::sim {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Real I/O waits: generous, so a loaded machine never fails a test.
constexpr auto kWait = 5s;

// Milliseconds left before the deadline, rounded up so that poll never gets 0 while time remains;
// 0 once the deadline has passed.
int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    return left <= 0s
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads from `fd` into `into` until `done` says so, the writer closes or time runs out.
template <typename Done>
bool ReadUntil(int fd, std::string& into, Done done,
               std::chrono::steady_clock::duration wait = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done(into)) {
        pollfd pfd{fd, POLLIN, 0};
        // A return of 0 means time ran out and a negative value means an error; both end with
        // false, even if some bytes came in.
        if (::poll(&pfd, 1, Remaining(deadline)) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read of 0 means the writer closed; the result then tells only whether the bytes so far
        // already satisfy done.
        if (n <= 0) {
            return done(into);
        }
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// melvaro-sim as a child process with its three standard streams in our hands.
class SimProcess {
public:
    // Three pipes become the child's stdin, stdout and stderr; O_CLOEXEC keeps the parent's ends
    // out of the child, and the dup2 file actions give the child copies without that flag.
    explicit SimProcess(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // argv[0] is the binary path fixed at build time, followed by the test's arguments; raw
        // points into argv's strings, so argv must outlive the spawn.
        std::vector<std::string> argv = {MELVARO_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& arg : argv) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // Only the parent's ends are kept, and the child-side ends are closed above, so reads see
        // end of file once the child exits.
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
        // Through syscall(): the C library header of this release lacks C linkage.
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }

    // A child that has not exited is killed and reaped so no process outlives the test;
    // descriptors still at -1, such as stdin after CloseStdin, are skipped.
    ~SimProcess() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_, pidfd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The first line of standard output: the slave's path.
    std::string SlavePath() {
        // Reads up to a newline; any output past it stays in out_ for later StdoutHas calls.
        ReadUntil(stdout_, out_,
                  [](const std::string& s) { return s.find('\n') != std::string::npos; });
        return out_.substr(0, out_.find('\n'));
    }
    bool StdoutHas(std::string_view text) {
        return ReadUntil(stdout_, out_, [text](const std::string& s) {
            return s.find(text) != std::string::npos;
        });
    }
    bool StderrHas(std::string_view text) {
        return ReadUntil(stderr_, err_, [text](const std::string& s) {
            return s.find(text) != std::string::npos;
        });
    }
    const std::string& Stderr() const { return err_; }

    void Signal(int sig) { ::kill(pid_, sig); }
    // Closing the write end gives the child end of file on stdin, which the tests below use as a
    // way to end it.
    void CloseStdin() {
        ::close(stdin_);
        stdin_ = -1;
    }

    // The exit code, or -1 when it did not end in time or died of a signal.
    int WaitExit() {
        // The pidfd becomes readable when the child ends, so poll can wait for the exit with a
        // timeout, which waitpid alone cannot do.
        pollfd pfd{pidfd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1) {
            return -1;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        // Whatever it still had to say.
        ReadUntil(
            stderr_, err_, [](const std::string&) { return false; }, 1s);
        // A child that died of a signal gives -1, just as a timeout does, so an expected 0 also
        // shows the signal was handled.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1, pidfd_ = -1;
    bool exited_ = false;
    std::string out_, err_;
};

// The serial side, set up like the program sets up its port.
class Client {
public:
    // O_NONBLOCK keeps open from waiting on modem lines, and O_NOCTTY keeps the pty from becoming
    // the test's controlling terminal.
    explicit Client(const std::string& path, bool twoStopBits = true) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << path;
        termios tio{};
        EXPECT_EQ(::tcgetattr(fd_, &tio), 0);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B9600);
        // 8 data bits, no parity, no hardware flow control, modem lines ignored and receiver on;
        // CSTOPB below selects 2 stop bits, which the simulator checks.
        tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
        if (twoStopBits) {
            tio.c_cflag |= CSTOPB;
        }
        EXPECT_EQ(::tcsetattr(fd_, TCSANOW, &tio), 0);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void Send(std::string_view text) {
        // One write must carry the whole text; ASSERT_EQ in a void method returns from Send only,
        // not from the test.
        ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Exactly `count` bytes, or what came before the wait ran out.
    std::string Receive(std::size_t count) {
        std::string got;
        // May return more than count bytes when one read brought in more.
        ReadUntil(fd_, got, [count](const std::string& s) { return s.size() >= count; });
        return got;
    }
    std::string Exchange(std::string_view text, std::size_t count) {
        Send(text);
        return Receive(count);
    }

private:
    int fd_ = -1;
};

// The block a simulator started without --load answers with, as the first test compares.
ParameterBlock Defaults() {
    ParameterBlock block;
    ResetParameters(block);
    return block;
}

ParameterBlock FromRead(const std::string& reply) {
    ParameterBlock block;
    EXPECT_TRUE(IsGoodReadReply(reply)) << reply.size();
    DecodeReadReply(reply, block);
    return block;
}

class SimProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named by process id and test name, so concurrent runs and different
        // tests never share files.
        dir_ = fs::temp_directory_path() /
               ("melvaro-sim-e2e-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SimProcessTest, AnswersAProgramAndSurvivesItReopeningThePort) {
    SimProcess sim({});
    const std::string slave = sim.SlavePath();
    ASSERT_TRUE(slave.starts_with("/dev/pts/")) << slave;
    {
        Client client(slave);
        EXPECT_EQ(FromRead(client.Exchange("{read}", kReadReplySize)), Defaults());
        // The live command comes back unchanged and its meaning is printed on stdout: value byte
        // 50 shows as micVolume = 49.
        EXPECT_EQ(client.Exchange(LiveCommand("{micv", 50), 7), LiveCommand("{micv", 50));
        EXPECT_TRUE(sim.StdoutHas("  micVolume = 49\n"));
    }
    // The program closed the port; the device keeps its state for the next opening.
    Client again(slave);
    ParameterBlock expected = Defaults();
    // The same change lands at block index 8 as 49, one less than the value byte 50 that was sent.
    expected[8] = 49;
    EXPECT_EQ(FromRead(again.Exchange("{read}", kReadReplySize)), expected);
    EXPECT_EQ(again.Exchange("{exit}", 6), "{exit}");

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(sim.Stderr().find("warning"), std::string::npos) << sim.Stderr();
}

TEST_F(SimProcessTest, LoadsItsBlockAndStoresOnSave) {
    ParameterBlock loaded = Defaults();
    loaded[0] = 0; // a 0 byte travels raw in the read reply
    loaded[43] = 9;
    const std::string loadFile = dir_ / "start.vpz";
    const std::string storeFile = dir_ / "stored.vpz";
    ASSERT_TRUE(SaveParameterFile(loadFile, loaded).ok());
    const std::string log = dir_ / "frames.log";

    SimProcess sim({"--load", loadFile, "--store", storeFile, "--log", log});
    Client client(sim.SlavePath());
    EXPECT_EQ(FromRead(client.Exchange("{read}", kReadReplySize)), loaded);

    ParameterBlock written = Defaults();
    written[94] = 1;
    // The bulk write is answered with {writ}; only {save} afterwards puts the block into the store
    // file.
    EXPECT_EQ(client.Exchange(WriteCommand(written), 6), "{writ}");
    EXPECT_EQ(client.Exchange("{save}", 6), "{save}");
    ParameterBlock stored;
    ASSERT_TRUE(LoadParameterFile(storeFile, stored).ok());
    EXPECT_EQ(stored, written);

    // The log is read only after the process has exited with 0.
    sim.CloseStdin();
    EXPECT_EQ(sim.WaitExit(), 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Log lines end with the meaning text; the store line goes on with a file path, so only its
    // start is matched.
    for (const char* meaning : {"  read\n", "  bulk write (97 bytes)\n", "  store (written to "}) {
        EXPECT_NE(text.find(meaning), std::string::npos) << meaning << " in\n" << text;
    }
}

TEST_F(SimProcessTest, RefusesALoadFileOfTheWrongSize) {
    const std::string file = dir_ / "short.vpz";
    // 96 bytes, one short of a parameter file, make the simulator exit with 2 and name the 97 it
    // needs.
    std::ofstream(file) << std::string(96, 'x');
    SimProcess sim({"--load", file});
    EXPECT_EQ(sim.WaitExit(), 2);
    EXPECT_NE(sim.Stderr().find("97 bytes"), std::string::npos) << sim.Stderr();
}

TEST_F(SimProcessTest, LinksTheSlaveAndRemovesTheLinkAtExit) {
    const fs::path link = dir_ / "melvaro-port";
    fs::create_symlink("/nonexistent/old-run", link); // left by an earlier run: replaced
    SimProcess sim({"--link", link.string()});
    const std::string slave = sim.SlavePath();
    EXPECT_EQ(fs::read_symlink(link), slave);
    Client client(link.string());
    EXPECT_EQ(client.Exchange("{save}", 6), "{save}");
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.WaitExit(), 0);
    // symlink_status looks at the link itself, so this checks that the link is gone, not just its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimProcessTest, NeverReplacesAFileWithItsLink) {
    const fs::path file = dir_ / "precious.vpz";
    std::ofstream(file) << "keep me";
    // A regular file at the link path makes startup fail with 2 and leaves the file in place.
    SimProcess sim({"--link", file.string()});
    EXPECT_EQ(sim.WaitExit(), 2);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_NE(sim.Stderr().find("not a symbolic link"), std::string::npos) << sim.Stderr();
}

TEST_F(SimProcessTest, WarnsWhenTheProgramSetsTheWrongStopBits) {
    SimProcess sim({});
    Client client(sim.SlavePath(), /*twoStopBits=*/false);
    EXPECT_EQ(client.Exchange("{read}", kReadReplySize).size(), kReadReplySize);
    EXPECT_TRUE(sim.StderrHas("1 stop bit")) << sim.Stderr();
}

TEST_F(SimProcessTest, EndsCleanlyWhenAskedTo) {
    struct Case {
        const char* how;
        void (*end)(SimProcess&);
    };
    const Case cases[] = {
        {"SIGTERM", [](SimProcess& sim) { sim.Signal(SIGTERM); }},
        {"SIGINT", [](SimProcess& sim) { sim.Signal(SIGINT); }},
        {"stdin closed", [](SimProcess& sim) { sim.CloseStdin(); }},
    };
    // Each case starts its own simulator, and leaving the loop body kills it if it has not exited.
    for (const Case& c : cases) {
        SimProcess sim({});
        const std::string slave = sim.SlavePath();
        Client client(slave); // a port still open does not hold it up
        c.end(sim);
        EXPECT_EQ(sim.WaitExit(), 0) << c.how;
    }
}

TEST_F(SimProcessTest, FaultsReachTheLine) {
    // The faults combine: {save goes unanswered, each reply has noise in front, is split into
    // pieces and has its head letter upper-cased, and the read reply loses a byte.
    SimProcess sim({"--short-read", "--silent-for", "{save", "--wrong-head", "--noise", "--split"});
    Client client(sim.SlavePath());
    // The store goes unanswered: the first thing back is the close reply.
    client.Send("{save}{exit}");
    // Noise followed by 6 bytes; an answered {save} would show here as {Save}, so {Exit} right
    // after the noise shows the save was silent.
    const std::string close = client.Receive(ReplyFaults::kNoise.size() + 6);
    EXPECT_EQ(close, std::string(ReplyFaults::kNoise) + "{Exit}");
    const std::size_t noise = ReplyFaults::kNoise.size();
    // The read reply is 102 bytes after the noise, as short-read leaves it.
    const std::string read = client.Exchange("{read}", noise + 102);
    EXPECT_EQ(read.substr(noise, 5), "{Read");
    EXPECT_EQ(read.size(), noise + 102);
    EXPECT_EQ(read.back(), '}');
}

TEST_F(SimProcessTest, HelpAndBadOptions) {
    {
        SimProcess sim({"--help"});
        EXPECT_TRUE(sim.StdoutHas("--short-read"));
        EXPECT_EQ(sim.WaitExit(), 0);
    }
    // A delay that is not a number ends startup with 2 and names the option on stderr.
    SimProcess bad({"--delay", "soon"});
    EXPECT_EQ(bad.WaitExit(), 2);
    EXPECT_NE(bad.Stderr().find("--delay"), std::string::npos) << bad.Stderr();
}

} // namespace
} // namespace melvaro::sim
