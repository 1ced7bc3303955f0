// The service's link on its own loop: a pseudo-terminal the test plays the
// device on, plain loopback listeners, and Debian's ser2net for both network
// forms. The loop runs on the test's thread, so whatever the link tells its
// owner comes while the test runs the loop, never inside a call into it.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "link/link_error_text.h"
#include "link/link_messages.h"
#include "link/link_open_error.h"
#include "melvarod/loop_link.h"
#include "ports/system_error_text.h"
#include "tests/link/link_test_support.h"
#include "tests/support/ser2net_process.h"

namespace melvaro::venue {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::kIoTimeout;

// Owner and sink at once, as the session's link end is.
class Recorder final : public LinkOwner, public LinkErrorSink {
public:
    std::function<void()> onData; // called after each chunk is recorded

    void OnLinkMessage(unsigned message, std::uintptr_t, std::intptr_t, std::stop_token) override {
        messages.push_back(message);
    }
    void OnLinkData(std::span<const std::uint8_t> bytes, std::intptr_t, std::stop_token) override {
        data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (onData) {
            onData();
        }
    }
    // Words each problem as the desktop program does.
    void Report(const LinkProblem& problem) override {
        problems.push_back(problem);
        if (problem.LogOnly()) {
            logs.push_back(
                PermissionDeniedLogLine(problem.portNumber, problem.path, problem.systemText));
        } else {
            boxes.push_back(FormatLinkError(problem));
        }
    }

    std::size_t Count(unsigned message) const {
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }

    std::string data;
    std::vector<unsigned> messages;
    std::vector<std::string> boxes;
    std::vector<std::string> logs;
    std::vector<LinkProblem> problems;
};

// A TCP server on loopback that the test drives by hand: it accepts when
// asked and never closes a connection on its own.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no listener";
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        for (const int fd : accepted_) {
            ::close(fd);
        }
        ::close(fd_);
    }
    std::string Address(const char* scheme = "tcp") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    int Port() const { return port_; }
    // A connection waits to be accepted (the kernel completes it without us).
    bool Pending() const {
        pollfd wait{fd_, POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }
    int Accept() {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(kIoTimeout / 1ms)) <= 0) {
            return -1;
        }
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        accepted_.push_back(fd);
        return fd;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// What has arrived on a peer's socket now; `ended` when the link closed its side.
std::string Drain(int fd, bool& ended) {
    std::string got;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        ended = n == 0;
        return got;
    }
}

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

int OpenDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

class LoopLinkTest : public ::testing::Test {
protected:
    // Runs the loop until `done` holds; false after kIoTimeout.
    bool RunUntil(const std::function<bool()>& done) {
        const Clock::time_point until = Clock::now() + kIoTimeout;
        while (!done()) {
            if (Clock::now() >= until) {
                return false;
            }
            io.restart();
            io.run_one_for(10ms);
        }
        return true;
    }

    // Runs the loop until it has nothing left to do; false if it still had
    // work after kIoTimeout.
    bool RunOut() {
        io.restart();
        io.run_for(kIoTimeout);
        return io.stopped();
    }

    LinkOpenError Open(const std::string& port) {
        std::optional<LinkOpenError> result;
        EXPECT_TRUE(link->OpenAsync(port, owner, owner, [&](LinkOpenError r) { result = r; }));
        EXPECT_FALSE(result) << "told inside the call";
        EXPECT_FALSE(link->IsOpen());
        EXPECT_TRUE(RunUntil([&] { return result.has_value(); })) << port;
        return result.value_or(LinkOpenError{});
    }

    // What the device received, the loop running meanwhile.
    std::string DeviceReceives(test::PseudoTerminal& pty, std::size_t count) {
        std::string got;
        RunUntil([&] {
            got += pty.Receive(count - got.size(), 1ms);
            return got.size() >= count;
        });
        return got;
    }

    boost::asio::io_context io;
    Recorder owner;
    std::unique_ptr<SessionLink> link = MakeLoopLink(io);
};

TEST_F(LoopLinkTest, TtyOpensOnTheLoopWithTheDevicesLineAndCarriesBytesBothWays) {
    test::PseudoTerminal pty;
    EXPECT_FALSE(link->OpensSlowly(pty.SlavePath()));
    EXPECT_TRUE(link->DeliversOnLoop());
    const LinkOpenError opened = Open(pty.SlavePath());
    ASSERT_TRUE(opened.ok()) << opened.message;
    EXPECT_EQ(opened.path, pty.SlavePath());
    EXPECT_TRUE(link->IsOpen());
    const termios line = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
    EXPECT_NE(line.c_cflag & CSTOPB, 0u) << "two stop bits";

    // Sent before anyone watched: stale, never delivered.
    pty.Send("stale");
    ASSERT_TRUE(pty.WaitForInput(5));
    ASSERT_TRUE(link->StartWorker());
    const std::string reply = "{read" + std::string(97, '\xFF') + "}";
    pty.Send(reply);
    ASSERT_TRUE(RunUntil([&] { return owner.data.size() >= reply.size(); }));
    EXPECT_EQ(owner.data, reply);

    ASSERT_TRUE(link->WriteText("{read}"));
    EXPECT_EQ(DeviceReceives(pty, 6), "{read}");
    EXPECT_FALSE(link->WriteText(std::string(512, 'x'))) << "longer than the buffer";
    EXPECT_TRUE(owner.boxes.empty());
}

TEST_F(LoopLinkTest, PortsCostNoThreadHoweverManyAreOpen) {
    const int before = ThreadCount();
    std::vector<std::unique_ptr<test::PseudoTerminal>> ptys;
    std::vector<std::unique_ptr<SessionLink>> links;
    std::vector<Recorder> owners(16);
    for (Recorder& each : owners) {
        ptys.push_back(std::make_unique<test::PseudoTerminal>());
        links.push_back(MakeLoopLink(io));
        ASSERT_TRUE(
            links.back()->OpenAsync(ptys.back()->SlavePath(), each, each, [](LinkOpenError) {}));
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(links.begin(), links.end(), [](const auto& l) { return l->IsOpen(); });
    }));
    for (std::size_t i = 0; i < links.size(); ++i) {
        ASSERT_TRUE(links[i]->StartWorker());
        ptys[i]->Send("{ok}");
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(owners.begin(), owners.end(),
                           [](const Recorder& r) { return r.data == "{ok}"; });
    }));
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(LoopLinkTest, ANewerTextReplacesOneNotYetSentAndOneGoingOutIsFinished) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(Open(pty.SlavePath()).ok());
    ASSERT_TRUE(link->StartWorker());
    // Without the loop running between them: the first goes out, the second
    // waits and is replaced by the third.
    ASSERT_TRUE(link->WriteText("{first}"));
    ASSERT_TRUE(link->WriteText("{second}"));
    ASSERT_TRUE(link->WriteText("{third}"));
    EXPECT_EQ(DeviceReceives(pty, 14), "{first}{third}");
    io.restart();
    io.run_for(50ms);
    EXPECT_EQ(pty.Receive(1, 50ms), "");
}

TEST_F(LoopLinkTest, InputWaitingWhenATextGoesOutIsNoAnswerToIt) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(Open(pty.SlavePath()).ok());
    ASSERT_TRUE(link->StartWorker());
    pty.Send("late}");
    ASSERT_TRUE(pty.WaitForInput(5));
    // The late reply is there, not yet taken, when the next command goes out.
    ASSERT_TRUE(link->WriteText("{read}"));
    EXPECT_EQ(DeviceReceives(pty, 6), "{read}");
    pty.Send("{fresh}");
    ASSERT_TRUE(RunUntil([&] { return owner.data.size() >= 7; }));
    EXPECT_EQ(owner.data, "{fresh}");
}

// The session lets go of its link from inside a delivery (a reply that ends
// the conversation): nothing more is delivered, and nothing is left behind.
TEST_F(LoopLinkTest, TheOwnerMayDropTheLinkInsideADelivery) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(Open(pty.SlavePath()).ok());
    ASSERT_TRUE(link->StartWorker());
    ASSERT_TRUE(link->WriteText("{exit}"));
    owner.onData = [&] { link.reset(); };
    pty.Send("{exit}");
    ASSERT_TRUE(RunUntil([&] { return !link; }));
    pty.Send("more");
    EXPECT_TRUE(RunOut()) << "the dropped port still had work";
    EXPECT_EQ(owner.data, "{exit}");
}

TEST_F(LoopLinkTest, APortThatGoesAwayIsReportedOnceAndNoLongerWritten) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(Open(pty.SlavePath()).ok());
    ASSERT_TRUE(link->StartWorker());
    pty.CloseMaster();
    ASSERT_TRUE(RunUntil([&] { return owner.Count(WM_LINK_LOST) > 0; }));
    EXPECT_FALSE(link->IsOpen());
    EXPECT_FALSE(link->WriteText("{read}"));
    RunOut();
    EXPECT_EQ(owner.Count(WM_LINK_LOST), 1u);
    ASSERT_EQ(owner.boxes.size(), 1u);
    EXPECT_NE(owner.boxes[0].find("Failed with the following error"), std::string::npos);
    // What a front end words its own text from, as the link found it.
    const LinkProblem& problem = owner.problems.at(0);
    EXPECT_TRUE(problem.kind == LinkProblemKind::Wait || problem.kind == LinkProblemKind::Read);
    EXPECT_EQ(problem.error, EIO);
    EXPECT_EQ(problem.systemText, SystemErrorText(EIO));
    EXPECT_EQ(problem.path, pty.SlavePath());
    EXPECT_EQ(problem.portNumber, 0);
}

TEST_F(LoopLinkTest, APortThatCannotBeOpenedSaysWhy) {
    // A port that was just listened on and is no more: a refused connection.
    auto listener = std::make_unique<Listener>();
    const std::string refused = listener->Address();
    listener.reset();
    const std::string file = ::testing::TempDir() + "loop-link-not-a-tty";
    std::ofstream(file) << "x";
    test::PseudoTerminal pty;
    std::unique_ptr<SessionLink> holder = MakeLoopLink(io);
    ASSERT_TRUE(holder->OpenAsync(pty.SlavePath(), owner, owner, [](LinkOpenError) {}));
    ASSERT_TRUE(RunUntil([&] { return holder->IsOpen(); }));

    struct Case {
        std::string port;
        OpenFailure failure;
    };
    const std::vector<Case> cases{
        {"/dev/melvaro-no-such-port", OpenFailure::Missing},
        {file, OpenFailure::NotATerminal},
        {pty.SlavePath(), OpenFailure::Busy},
        {refused, OpenFailure::Unreachable},
        {"tcp://127.0.0.1", OpenFailure::Unreachable},      // no port number
        {"telnet://127.0.0.1:1", OpenFailure::Unreachable}, // no such scheme
    };
    for (const Case& c : cases) {
        const LinkOpenError result = Open(c.port);
        EXPECT_EQ(OpenFailureOf(result), c.failure) << c.port << ": " << result.message;
        EXPECT_FALSE(result.message.empty()) << c.port;
        EXPECT_EQ(result.path, c.port);
        EXPECT_FALSE(link->IsOpen()) << c.port;
    }
    EXPECT_TRUE(owner.boxes.empty());
    std::filesystem::remove(file);
}

TEST_F(LoopLinkTest, ClosingANetworkPortSendsTheFarewellAndEndsCleanlyWithoutWaiting) {
    Listener server;
    ASSERT_TRUE(Open(server.Address()).ok());
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    const int withPort = OpenDescriptors();
    ASSERT_TRUE(link->StartWorker());
    ASSERT_TRUE(::send(peer, "{ok}", 4, 0) == 4);
    ASSERT_TRUE(RunUntil([&] { return owner.data == "{ok}"; }));

    ASSERT_TRUE(link->WriteText("{exit}"));
    link->Close();
    // Close returned without ending the connection: that is left to the loop.
    bool ended = false;
    std::string got = Drain(peer, ended);
    EXPECT_FALSE(ended) << "the connection was ended inside Close";
    EXPECT_FALSE(link->IsOpen());

    // The peer never closes its side; the link gives it a moment, then closes
    // and nothing of the port is left.
    ASSERT_TRUE(RunUntil([&] {
        got += Drain(peer, ended);
        return ended;
    }));
    EXPECT_EQ(got, "{exit}");
    EXPECT_TRUE(RunOut()) << "the closed port still had work";
    EXPECT_EQ(OpenDescriptors(), withPort - 1) << "the link's socket is still open";
    EXPECT_TRUE(owner.messages.empty()) << "nothing is told after Close";
}

TEST_F(LoopLinkTest, WhenTheLoopHasStoppedCloseStillSendsTheFarewell) {
    Listener server;
    ASSERT_TRUE(Open(server.Address()).ok());
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    // The service ends: its loop stops and then its rooms go.
    io.stop();
    ASSERT_TRUE(link->WriteText("{exit}"));
    link->Close();
    bool ended = false;
    EXPECT_EQ(Drain(peer, ended), "{exit}");
    EXPECT_TRUE(ended);
}

TEST_F(LoopLinkTest, APeerGoneIsFoundByAWriteAndTheProcessLives) {
    Listener server;
    ASSERT_TRUE(Open(server.Address()).ok());
    {
        const int peer = server.Accept();
        ASSERT_GE(peer, 0);
        ::shutdown(peer, SHUT_RDWR);
    }
    // Input is not watched: only writing can find the end. Written to a
    // socket whose peer is gone, a plain write() would raise SIGPIPE.
    ASSERT_TRUE(RunUntil([&] {
        link->WriteText("{read}");
        return owner.Count(WM_LINK_LOST) > 0;
    }));
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(owner.Count(WM_LINK_LOST), 1u);
    EXPECT_EQ(owner.boxes.size(), 1u);
}

TEST_F(LoopLinkTest, OpeningTheSameNetworkPortAgainKeepsItsConnection) {
    Listener server;
    // By name: looked up, and every address tried ("localhost" may be ::1
    // first while the server listens on 127.0.0.1 only).
    const std::string address = "tcp://localhost:" + std::to_string(server.Port());
    ASSERT_TRUE(Open(address).ok());
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(Open(address).ok());
    EXPECT_FALSE(server.Pending()) << "a second connection";
    ASSERT_TRUE(link->StartWorker());
    ASSERT_TRUE(link->WriteText("{read}"));
    std::string got;
    bool ended = false;
    ASSERT_TRUE(RunUntil([&] {
        got += Drain(peer, ended);
        return got.size() >= 6 || ended;
    }));
    EXPECT_EQ(got, "{read}");
}

TEST_F(LoopLinkTest, AnOpenLeftByCloseIsNeverToldAndLeavesNothingBehind) {
    Listener silent; // accepts nothing and answers no telnet greeting
    bool told = false;
    ASSERT_TRUE(link->OpenAsync(silent.Address("rfc2217"), owner, owner,
                                [&](LinkOpenError) { told = true; }));
    ASSERT_TRUE(RunUntil([&] { return silent.Pending(); }));
    link->Close();
    EXPECT_TRUE(RunOut());
    EXPECT_FALSE(told);

    // Nor when the link itself goes.
    ASSERT_TRUE(link->OpenAsync(silent.Address("rfc2217"), owner, owner,
                                [&](LinkOpenError) { told = true; }));
    link.reset();
    EXPECT_TRUE(RunOut());
    EXPECT_FALSE(told);
}

TEST_F(LoopLinkTest, AServerThatNeverNegotiatesGivesAnOpenPortWithAnErrorBoxInTime) {
    Listener silent;
    const LinkOpenError opened = Open(silent.Address("rfc2217"));
    EXPECT_EQ(opened.operation, "SetCommState()");
    EXPECT_EQ(opened.error, ETIMEDOUT);
    EXPECT_TRUE(link->IsOpen()) << "opened, though not set up";
    EXPECT_EQ(owner.boxes.size(), 1u);
}

class LoopLinkSer2netTest : public LoopLinkTest,
                            public ::testing::WithParamInterface<test::Ser2net::Kind> {};

TEST_P(LoopLinkSer2netTest, EveryByteBothWaysAndTheFarewellOnClose) {
    test::PseudoTerminal pty;
    const bool rfc2217 = GetParam() == test::Ser2net::Kind::Rfc2217;
    // Over RFC 2217 the link sets the line itself, so ser2net starts it at
    // another speed and one stop bit.
    test::Ser2net server(pty.SlavePath(), GetParam(), rfc2217 ? "38400n81" : "9600n82");
    ASSERT_TRUE(server.Start()) << server.Error();
    const LinkOpenError opened = Open(server.Address());
    ASSERT_TRUE(opened.ok()) << opened.message << " " << opened.operation;
    ASSERT_TRUE(link->StartWorker());
    if (rfc2217) {
        const termios line = pty.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
        EXPECT_NE(line.c_cflag & CSTOPB, 0u) << "two stop bits";
    }

    // 0xFF is the telnet escape: it must still arrive byte for byte.
    const std::string reply = test::AllByteValues() + std::string(40, '\xFF') + "}";
    pty.Send(reply);
    ASSERT_TRUE(RunUntil([&] { return owner.data.size() >= reply.size(); }));
    EXPECT_EQ(owner.data, reply);
    std::string bulk = "{writ" + std::string(97, '\xFF') + "}";
    bulk[20] = '\0';
    ASSERT_TRUE(link->WriteText(bulk));
    EXPECT_EQ(DeviceReceives(pty, bulk.size()), bulk);

    ASSERT_TRUE(link->WriteText("{exit}"));
    link->Close();
    EXPECT_TRUE(RunOut());
    EXPECT_TRUE(server.WaitForWrittenEnd("{exit}", kIoTimeout).ends_with("{exit}"));
    EXPECT_TRUE(owner.boxes.empty()) << owner.boxes.front();
}

INSTANTIATE_TEST_SUITE_P(BothForms, LoopLinkSer2netTest,
                         ::testing::Values(test::Ser2net::Kind::Raw, test::Ser2net::Kind::Rfc2217),
                         [](const auto& info) {
                             return info.param == test::Ser2net::Kind::Raw ? "Raw" : "Rfc2217";
                         });

} // namespace
} // namespace melvaro::venue
