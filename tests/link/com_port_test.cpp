// CComPort against a pseudo-terminal: the test plays the device on the master
// side and the link opens the slave as COM3.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/com_port.h"
#include "link/delivery_ticket.h"
#include "link/link_error_text.h"
#include "link_test_support.h"
#include "ports/system_error_text.h"
#include "ports/wake_event.h"

namespace melvaro {
namespace {

using namespace std::chrono_literals;
using test::Box;
using test::kIoTimeout;
using test::Notification;

// Port number the fixture maps to the pseudo-terminal through MELVARO_COM3. Notifications for a
// port opened by number carry it in lParam.
constexpr int kPort = 3;
// Capacity handed to Open. WriteText accepts at most one byte less, as WriteTextRefusals shows.
constexpr std::size_t kBufferSize = 512;

// Every test gets a fresh pseudo-terminal, COM3 pointed at its slave, and a port whose problems go
// to a recording sink rather than to real boxes.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Created before UsePort, because the environment variable takes the slave path of this
        // terminal.
        pty = std::make_unique<test::PseudoTerminal>();
        UsePort(*pty);
        // Without a sink set, the box tests would have nothing to inspect.
        port.SetErrorSink(&sink);
    }
    // Unset so that no later test resolves COM3 to a terminal that is already gone.
    void TearDown() override { ::unsetenv("MELVARO_COM3"); }

    // Static so a test can repoint COM3 at a second terminal, as the hang-up test does.
    static void UsePort(const test::PseudoTerminal& terminal) {
        ::setenv("MELVARO_COM3", terminal.SlavePath().c_str(), 1);
    }

    // As the program opens it.
    bool OpenProgramPort(LinkOwner* owner, unsigned mask = kProgramEventMask) {
        // 9600 baud, no parity, 8 data bits and 2 stop bits.
        return port.Open(owner, kPort, 9600, 'N', 8, 2, mask, kBufferSize);
    }

    // pty is declared first so it is destroyed last. The members below are destroyed before it,
    // port first, while the sink and owner it points to still exist.
    std::unique_ptr<test::PseudoTerminal> pty;
    test::RecordingOwner owner;
    test::RecordingSink sink;
    // port is declared last so it is destroyed first, stopping its worker before the owner and
    // sink it reports to are destroyed.
    CComPort port;
};

// Checks the raw line a device expects: no flow control, no translation, no echo or signals.
TEST_F(ComPortTest, OpenSetsTheLineAsTheDeviceSeesIt) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    EXPECT_TRUE(port.LastOpenError().ok());
    EXPECT_EQ(port.LastOpenError().path, pty->SlavePath());

    // Read from the fixture's own slave descriptor. It shows what the link set, because both open
    // the same terminal.
    const termios line = pty->SlaveSettings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(line.c_cflag & CSTOPB, 0u) << "two stop bits";
    EXPECT_EQ(line.c_cflag & PARENB, 0u) << "no parity";
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no software flow control";
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u) << "bytes untranslated";
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // VMIN 1 with VTIME 0: a read waits for at least one byte, with no timer between bytes.
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    // A pseudo-terminal takes all of these settings, so no warning box is expected.
    EXPECT_TRUE(sink.Boxes().empty());
}

TEST_F(ComPortTest, OpensAPortByTheNameAUserGives) {
    // "COM3" goes through the same resolution as the number; a path is the
    // device itself and is port 0 in the notifications.
    struct Case {
        std::string port;
        std::intptr_t lParam;
    };
    // Opening by name "COM3" should report port 3 in lParam, while opening by the slave path
    // should report 0. Both resolve to the same slave path.
    for (const Case& c : {Case{"COM3", kPort}, Case{pty->SlavePath(), 0}}) {
        SCOPED_TRACE(c.port);
        test::RecordingOwner named;
        ASSERT_TRUE(port.Open(&named, std::string_view(c.port), 9600, 'N', 8, 2, kProgramEventMask,
                              kBufferSize));
        EXPECT_EQ(port.LastOpenError().path, pty->SlavePath());
        ASSERT_TRUE(port.StartWorker());
        // One byte is enough to get a character notification that carries lParam.
        pty->Send("}");
        ASSERT_TRUE(named.WaitForChars(1));
        EXPECT_EQ(named.Messages().back().lParam, c.lParam);
        // Closed before named leaves scope at the end of the loop body, so the worker never
        // delivers to a destroyed owner. Closing also frees the port for the next case.
        port.Close();
    }
}

TEST_F(ComPortTest, OtherLineFormats) {
    // A pseudo-terminal keeps only speed and stop bits of a line format.
    struct Case {
        int baud, stopBits;
        speed_t speed;
        tcflag_t stopFlag;
    };
    // Each case pairs a baud rate with the termios speed constant and the stop-bit flag the slave
    // should show afterwards.
    const Case cases[] = {
        {19200, 1, B19200, 0},
        {115200, 2, B115200, CSTOPB},
        {4800, 1, B4800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        // The same object is reopened in each iteration without Close, so each Open must replace
        // the previous line settings.
        ASSERT_TRUE(
            port.Open(&owner, kPort, c.baud, 'N', 8, c.stopBits, kProgramEventMask, kBufferSize));
        const termios line = pty->SlaveSettings();
        EXPECT_EQ(cfgetospeed(&line), c.speed);
        EXPECT_EQ(line.c_cflag & CSTOPB, c.stopFlag);
    }
    EXPECT_TRUE(sink.Boxes().empty());
}

// The warning comes from reading the settings back after setting them, not from the set-up call
// itself.
TEST_F(ComPortTest, ALineThatDoesNotTakeTheSettingsIsReported) {
    // Asked for even parity, a pseudo-terminal answers the set-up with
    // success and quietly stays at no parity; only reading back shows it.
    ASSERT_TRUE(port.Open(&owner, kPort, 9600, 'E', 8, 2, kProgramEventMask, kBufferSize));
    const std::vector<Box> boxes = sink.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "WARNING:  SetCommState() Failed with the following error: \nInvalid argument\n"
              "Port: 3\n");
    // LastOpenError names the failed step even though Open returned true.
    EXPECT_EQ(port.LastOpenError().operation, "SetCommState()");
}

// 12345 is not a rate termios offers, so building the line settings fails with EINVAL. The port
// still opens and works with whatever settings the line has.
TEST_F(ComPortTest, UnusableLineSettingsShowTheBoxAndTheLinkStaysOpen) {
    ASSERT_TRUE(port.Open(&owner, kPort, 12345, 'N', 8, 2, kProgramEventMask, kBufferSize));
    const std::vector<Box> boxes = sink.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "WARNING:  BuildCommDCB() Failed with the following error: \nInvalid argument\n"
              "Port: 3\n");
    EXPECT_EQ(boxes[0].title, "Application Error");
    EXPECT_EQ(port.LastOpenError().operation, "BuildCommDCB()");
    EXPECT_EQ(port.LastOpenError().error, EINVAL);
    // Together these show the warning is reported in a box and not as a refusal: the link opens,
    // starts and writes.
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.StartWorker());
    EXPECT_TRUE(port.WriteText("{read}"));
    EXPECT_EQ(pty->Receive(6), "{read}");
}

// Sends all 256 byte values, including zero and the high half, in both directions, so any
// translation or stripping left on the line would show.
TEST_F(ComPortTest, EveryByteValueBothWays) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    const std::string all = test::AllByteValues();

    pty->Send(all);
    // Each byte arrives as its own WM_LINK_CHAR notification, hence one count per byte.
    ASSERT_TRUE(owner.WaitForChars(all.size()));
    EXPECT_EQ(owner.Chars(), all);
    for (const Notification& n : owner.Messages()) {
        EXPECT_EQ(n.lParam, kPort);
    }

    // 256 bytes fit in the 511 that WriteText accepts.
    ASSERT_TRUE(port.WriteText(all));
    EXPECT_EQ(pty->Receive(all.size()), all);
}

// Each batch of arriving bytes should be announced by a CTS notification with wParam 0 before its
// characters.
TEST_F(ComPortTest, CtsComesBeforeEveryBatch) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    pty->Send("{re");
    // The first three bytes are delivered before the rest is sent, which gives the worker a chance
    // to see two separate arrivals.
    ASSERT_TRUE(owner.WaitForChars(3));
    pty->Send("ad}");
    ASSERT_TRUE(owner.WaitForChars(6));
    EXPECT_EQ(owner.Chars(), "{read}");

    // Each arrival: one CTS (wParam 0), then its bytes.
    const std::vector<Notification> messages = owner.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().message, WM_LINK_CTS);
    int batches = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].message == WM_LINK_CTS) {
            ++batches;
            EXPECT_EQ(messages[i].wParam, 0u);
            // A CTS as the last message would mean an announced batch whose bytes never came.
            ASSERT_LT(i + 1, messages.size());
            EXPECT_EQ(messages[i + 1].message, WM_LINK_CHAR) << "a CTS without bytes at " << i;
        } else {
            EXPECT_EQ(messages[i].message, WM_LINK_CHAR);
        }
    }
    // The second text was sent after the first was handled, but the worker
    // may still have been draining when it came.
    EXPECT_GE(batches, 1);
    EXPECT_LE(batches, 2);
}

// Before StartWorker, a second WriteText replaces the queued text, so only "{second}" goes out.
// Receive(8) reads exactly its length.
TEST_F(ComPortTest, QuickWritesBeforeTheWorkerRunsSendOnlyTheLast) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.WriteText("{first}"));
    ASSERT_TRUE(port.WriteText("{second}"));
    ASSERT_TRUE(port.StartWorker());
    EXPECT_EQ(pty->Receive(8), "{second}");
}

// With no worker running, Close itself must send the queued text before letting go of the line.
TEST_F(ComPortTest, CloseSendsTheTextQueuedJustBefore) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.WriteText("{exit}")); // no worker to send it
    port.Close();
    EXPECT_EQ(pty->Receive(6), "{exit}");
    // After Close, WriteText refuses at once rather than queueing.
    EXPECT_FALSE(port.WriteText("{late}"));
}

TEST_F(ComPortTest, QuickWritesGoOutWholeAndInOrder) {
    // Texts written faster than the line takes them: some are replaced before
    // they go, but whatever goes out is a whole text, never mixed, and the
    // last one always goes.
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    // Every text is "{NNNN}", 6 bytes long. With 1000 texts the last is "{0999}".
    constexpr int kTexts = 1000;
    auto text = [](int i) {
        char buffer[16];
        // "%04d" pads to four digits, so 7 becomes "{0007}" and every piece keeps the 6-byte
        // length the checks below rely on.
        std::snprintf(buffer, sizeof buffer, "{%04d}", i);
        return std::string(buffer);
    };
    std::string received;
    for (int i = 0; i < kTexts; ++i) {
        ASSERT_TRUE(port.WriteText(text(i)));
    }
    // Reads until the stream ends with the last text, however many of the earlier ones were
    // replaced along the way.
    received += pty->ReceiveUntil(text(kTexts - 1));
    // A length that is not a multiple of 6 would mean a text went out cut or mixed with another.
    ASSERT_EQ(received.size() % 6, 0u) << received;
    int previous = -1;
    for (std::size_t at = 0; at < received.size(); at += 6) {
        const std::string piece = received.substr(at, 6);
        ASSERT_EQ(piece.front(), '{') << piece;
        ASSERT_EQ(piece.back(), '}') << piece;
        const int number = std::stoi(piece.substr(1, 4));
        // Strictly increasing numbers rule out both repeats and reordering. Gaps are allowed,
        // since replaced texts never go out.
        EXPECT_GT(number, previous) << "out of order or twice";
        previous = number;
    }
    EXPECT_EQ(previous, kTexts - 1);
}

TEST_F(ComPortTest, WriteTextRefusals) {
    EXPECT_FALSE(port.WriteText("{read}")) << "before any Open";
    ASSERT_TRUE(OpenProgramPort(&owner));
    // 512 characters leave no byte for the end mark, so the write is refused. The 511 below fit
    // exactly.
    EXPECT_FALSE(port.WriteText(std::string(kBufferSize, 'x'))) << "no room for the end mark";
    ASSERT_TRUE(port.WriteText(std::string(kBufferSize - 1, 'y')));
    ASSERT_TRUE(port.StartWorker());
    EXPECT_EQ(pty->Receive(kBufferSize - 1), std::string(kBufferSize - 1, 'y'));
}

// With kLinkEventCts alone, the worker does not watch for input, so bytes sent to the slave stay
// queued.
TEST_F(ComPortTest, AWriteDiscardsInputNotYetRead) {
    // With only CTS in the mask nobody reads the input, so the bytes stay
    // until the write throws them away.
    ASSERT_TRUE(OpenProgramPort(&owner, kLinkEventCts));
    ASSERT_TRUE(port.StartWorker());
    pty->Send("stale");
    // Makes sure all five bytes reached the slave before the write. Otherwise the check for zero
    // waiting bytes could pass because the bytes had not yet arrived.
    ASSERT_TRUE(pty->WaitForInput(5));

    ASSERT_TRUE(port.WriteText("{read}"));
    EXPECT_EQ(pty->Receive(6), "{read}");
    // The slave's input queue is empty, so the write discarded the bytes nobody had read.
    EXPECT_EQ(pty->InputWaiting(), 0);
    EXPECT_TRUE(owner.Messages().empty()) << "input not watched without kLinkEventRxChar";
}

TEST_F(ComPortTest, ReopenStopsTheWorkerAndTheNextWorkerStartsClean) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    // A second Open while the worker runs must stop that worker before returning.
    ASSERT_TRUE(OpenProgramPort(&owner));
    EXPECT_FALSE(port.IsWorkerAlive());

    pty->Send("x"); // arrives while no worker runs: stale by the time one starts
    ASSERT_TRUE(port.WriteText("{read}"));
    ASSERT_TRUE(port.StartWorker());
    ASSERT_EQ(pty->Receive(6), "{read}");
    pty->Send("z");
    ASSERT_TRUE(owner.WaitForChars(1));
    // Exactly "z": the "x" that came while no worker ran is never delivered.
    EXPECT_EQ(owner.Chars(), "z");
}

TEST_F(ComPortTest, SecondOpenerIsRefusedUntilTheFirstLetsGo) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    // A second CComPort on the same port number and terminal, with the first still open.
    CComPort other;
    other.SetErrorSink(&sink);
    EXPECT_FALSE(other.Open(&owner, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize));
    // The refusal is reported as Busy, and the sink stays empty because a busy port is not shown
    // to the user.
    EXPECT_EQ(other.LastOpenError().status, SerialStatus::Busy);
    EXPECT_FALSE(other.WriteText("{read}"));
    port.Close();
    // Once the first port is closed, the second can open the same line.
    EXPECT_TRUE(other.Open(&owner, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize));
    EXPECT_TRUE(sink.Boxes().empty());
}

TEST_F(ComPortTest, PortsThatCannotBeOpenedAreRefusedSilently) {
    // mkstemp fills in the X's and creates an ordinary file, which exists but is not a terminal.
    char regular[] = "/tmp/melvaro-link-XXXXXX";
    const int fd = ::mkstemp(regular);
    ASSERT_GE(fd, 0);
    ::close(fd);

    struct Case {
        int port;
        const char* path; // for MELVARO_COM<port>; null: unset
        SerialStatus status;
    };
    // The first three cases point COM3 at a missing path, an ordinary file and /dev/null. The last
    // two use port numbers outside the accepted range and leave the environment as the previous
    // case left it.
    const Case cases[] = {
        {kPort, "/nonexistent/ttyUSB7", SerialStatus::NotFound},
        {kPort, regular, SerialStatus::NotATerminal},
        {kPort, "/dev/null", SerialStatus::NotATerminal},
        {0, nullptr, SerialStatus::InvalidPort},
        {10, nullptr, SerialStatus::InvalidPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : std::to_string(c.port));
        if (c.path != nullptr) {
            ::setenv("MELVARO_COM3", c.path, 1);
        }
        // Every case must fail quietly and leave the port unusable: not open, no worker, no
        // writes.
        EXPECT_FALSE(port.Open(&owner, c.port, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize));
        EXPECT_EQ(port.LastOpenError().status, c.status);
        EXPECT_NE(port.LastOpenError().error, 0);
        EXPECT_FALSE(port.LastOpenError().message.empty());
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.StartWorker());
        EXPECT_FALSE(port.WriteText("{read}"));
    }
    ::unlink(regular);
    // These failures produce neither a box nor a log line.
    EXPECT_TRUE(sink.Boxes().empty());
    EXPECT_TRUE(sink.LogLines().empty());
}

TEST_F(ComPortTest, PermissionDeniedNamesTheFixInTheLogOnly) {
    // Mode 0 removes all permission bits from the slave, so only root can still open it.
    ASSERT_EQ(::chmod(pty->SlavePath().c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(OpenProgramPort(&owner));
        EXPECT_EQ(port.LastOpenError().status, SerialStatus::PermissionDenied);
        EXPECT_TRUE(sink.Boxes().empty());
        const std::vector<std::string> log = sink.LogLines();
        ASSERT_EQ(log.size(), 1u);
        // A denied open writes one log line that mentions the dialout group, and no box.
        EXPECT_NE(log[0].find("dialout"), std::string::npos) << log[0];
        const LinkProblem problem = sink.Problems().front();
        EXPECT_TRUE(problem.LogOnly());
        EXPECT_EQ(problem.error, EACCES);
        EXPECT_EQ(problem.path, pty->SlavePath());
        return;
    }
    // Root may open anything: try as an ordinary user in a child process,
    // which reports through its exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed before the user, because after setuid the process can no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        test::RecordingSink childSink;
        CComPort childPort;
        childPort.SetErrorSink(&childSink);
        // No owner is needed, because the open is expected to fail before any notification.
        if (childPort.Open(nullptr, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize)) {
            ::_exit(11);
        }
        if (childPort.LastOpenError().status != SerialStatus::PermissionDenied) {
            ::_exit(12);
        }
        const std::vector<std::string> log = childSink.LogLines();
        if (!childSink.Boxes().empty() || log.size() != 1 ||
            log[0].find("dialout") == std::string::npos) {
            ::_exit(13);
        }
        const LinkProblem problem = childSink.Problems().front();
        if (!problem.LogOnly() || problem.error != EACCES || problem.path != pty->SlavePath() ||
            problem.portNumber != kPort) {
            ::_exit(14);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED rules out a child killed by a signal before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 no user switch, 11 opened, 12 other error, 13 box or log, 14 the problem";
}

// The write and its receipt show the worker is running before the idle period is measured.
TEST_F(ComPortTest, AnIdleLinkCostsNothing) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    ASSERT_TRUE(port.WriteText("{read}"));
    ASSERT_EQ(pty->Receive(6), "{read}");

    // A worker that polled in a loop would burn most of this half second.
    const auto cpuBefore = test::ProcessCpuTime();
    EXPECT_FALSE(owner.WaitForChars(1, 500ms));
    // Budget of 150 ms of process CPU time for a 500 ms wait in which no byte arrives.
    EXPECT_LT(test::ProcessCpuTime() - cpuBefore, 150ms);
}

// Closing the master is a hang-up: the slave then reports errors, and the test expects EIO.
TEST_F(ComPortTest, HangUpIsReportedOnceAndCostsNothingAfterwards) {
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    pty->Send("{r");
    ASSERT_TRUE(owner.WaitForChars(2));
    pty->CloseMaster();

    // Waits for the first box, which the worker reports after the loss.
    ASSERT_TRUE(sink.WaitForMoreBoxesThan(0, kIoTimeout));
    const Box box = sink.Boxes().front();
    EXPECT_EQ(box.title, "Application Error");
    // Either operation may fail first, depending on whether the worker was waiting for an event or
    // reading when the line went down.
    EXPECT_TRUE(
        box.text.starts_with("WARNING:  WaitCommEvent() Failed with the following error: \n") ||
        box.text.starts_with("WARNING:  ReadFile() Failed with the following error: \n"))
        << box.text;
    EXPECT_TRUE(box.text.ends_with("\nPort: 3\n")) << box.text;
    // What a front end words its own text from, as the link found it.
    const LinkProblem problem = sink.Problems().front();
    EXPECT_TRUE(problem.kind == LinkProblemKind::Wait || problem.kind == LinkProblemKind::Read);
    EXPECT_EQ(problem.error, EIO);
    EXPECT_EQ(problem.systemText, SystemErrorText(EIO));
    EXPECT_EQ(problem.path, pty->SlavePath());
    EXPECT_EQ(problem.portNumber, kPort);
    EXPECT_FALSE(problem.LogOnly());

    // A worker spinning on the dead port would burn about a second of CPU here.
    const auto cpuBefore = test::ProcessCpuTime();
    // Waiting a further second for a second box both checks that the loss is reported once and
    // gives the CPU measurement its period.
    EXPECT_FALSE(sink.WaitForMoreBoxesThan(1, 1s)) << "reported more than once";
    const auto cpuUsed = test::ProcessCpuTime() - cpuBefore;
    EXPECT_LT(cpuUsed, 300ms);

    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.WriteText("{read}"));
    EXPECT_EQ(sink.Boxes().size(), 1u);
    // The owner is told once, after the bytes that came before the loss.
    const std::vector<Notification> messages = owner.Messages();
    ASSERT_FALSE(messages.empty());
    // WM_LINK_LOST is the last notification and appears exactly once, after the "{r" bytes
    // received before the hang-up.
    EXPECT_EQ(messages.back().message, WM_LINK_LOST);
    EXPECT_EQ(messages.back().lParam, kPort);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const Notification& n) { return n.message == WM_LINK_LOST; }),
              1);

    // The program carries on: the device comes back and a later Open works.
    test::PseudoTerminal again;
    UsePort(again);
    ASSERT_TRUE(OpenProgramPort(&owner));
    ASSERT_TRUE(port.StartWorker());
    ASSERT_TRUE(port.WriteText("{read}"));
    EXPECT_EQ(again.Receive(6), "{read}");
    again.Send("e");
    // The owner still holds the earlier "{r", so three characters means "e" arrived over the new
    // line.
    ASSERT_TRUE(owner.WaitForChars(3));
    EXPECT_EQ(owner.Chars(), "{re");
}

// The three ways a test can stop a running worker.
enum class Stop { Reopen, Close, Destroy };

class ShutdownDuringDelivery : public ComPortTest, public ::testing::WithParamInterface<Stop> {
protected:
    // Stops the worker the way the parameter says; returns once stopped.
    void StopWorker(std::unique_ptr<CComPort>& link, LinkOwner* linkOwner) {
        // Every branch returns only after the worker has stopped, which the delivery tests rely
        // on.
        switch (GetParam()) {
        case Stop::Reopen:
            EXPECT_TRUE(
                link->Open(linkOwner, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize));
            EXPECT_FALSE(link->IsWorkerAlive());
            break;
        case Stop::Close:
            link->Close();
            break;
        case Stop::Destroy:
            // Destroying the port through reset must stop the worker in the destructor.
            link.reset();
            break;
        }
    }
};

// The worker is blocked inside the owner's callback when the stop comes. Stopping must cancel it
// through the stop token rather than wait forever.
TEST_P(ShutdownDuringDelivery, OwnerThatNeverFinishes) {
    test::StuckOwner stuck;
    auto link = std::make_unique<CComPort>();
    link->SetErrorSink(&sink);
    ASSERT_TRUE(link->Open(&stuck, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize));
    ASSERT_TRUE(link->StartWorker());
    pty->Send("{read}");
    // Only after the owner reports entry is the worker known to be inside OnLinkMessage.
    ASSERT_TRUE(stuck.WaitUntilEntered());
    StopWorker(link, &stuck);
    EXPECT_TRUE(stuck.Cancelled());
    EXPECT_TRUE(sink.Boxes().empty());
}

TEST_P(ShutdownDuringDelivery, WindowThreadBusyStoppingTheLink) {
    // The window thread itself stops the link while the worker waits for it
    // to take a byte: the case that deadlocks if the stop only joins.
    test::WindowThreadOwner window;
    auto link = std::make_unique<CComPort>();
    link->SetErrorSink(&sink);
    ASSERT_TRUE(link->Open(&window, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize));
    ASSERT_TRUE(link->StartWorker());
    pty->Send("{read}");
    // The notification is posted but not pumped, so the worker waits on this ticket while the test
    // thread stops the link.
    const std::shared_ptr<DeliveryTicket> inFlight = window.WaitForPosted();
    ASSERT_NE(inFlight, nullptr);
    StopWorker(link, &window);
    // The stop must have given up on the ticket rather than waited for this thread to pump.
    EXPECT_TRUE(inFlight->Abandoned());
    // Pump still completes the abandoned ticket but keeps none of its characters.
    window.Pump(); // late: the abandoned notification is dropped
    EXPECT_EQ(window.Chars(), "");
}

// The name generator gives each stop method its own readable test name.
INSTANTIATE_TEST_SUITE_P(Stops, ShutdownDuringDelivery,
                         ::testing::Values(Stop::Reopen, Stop::Close, Stop::Destroy),
                         [](const auto& info) {
                             switch (info.param) {
                             case Stop::Reopen:
                                 return "Reopen";
                             case Stop::Close:
                                 return "Close";
                             case Stop::Destroy:
                                 return "Destroy";
                             }
                             // Reached only for a value outside the three enumerators.
                             return "Unknown";
                         });

// Checks that 200 reopens, while the device keeps sending and some deliveries stay pending,
// neither hang nor leave descriptors behind.
TEST_F(ComPortTest, ReopensWhileBytesFlowNeitherDeadlockNorLeak) {
    // The device chatters without pause and swallows what it gets, while the
    // window thread re-opens the link over and over, sometimes taking the
    // bytes on offer and sometimes leaving a delivery hanging.
    WakeEvent stopDevice;
    ASSERT_TRUE(stopDevice.Create().ok());
    std::atomic<long> deviceSent{0};
    std::thread device([&] {
        const std::string chatter = "{micv\x10}";
        for (;;) {
            // Waiting for both readability and room on the master lets the thread swallow the
            // link's writes and chatter in the same loop. The timeout of -1 means wait without
            // limit.
            pollfd waits[2] = {{pty->Master(), POLLIN | POLLOUT, 0}, {stopDevice.Fd(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) {
                return;
            }
            char sink[4096];
            if ((waits[0].revents & POLLIN) != 0) {
                // Draining the master keeps the link's writes from filling the line.
                [[maybe_unused]] ssize_t got = ::read(pty->Master(), sink, sizeof sink);
            }
            if ((waits[0].revents & POLLOUT) != 0) {
                const ssize_t n = ::write(pty->Master(), chatter.data(), chatter.size());
                // A failed write counts as 0, so deviceSent counts only bytes actually written.
                deviceSent += n > 0 ? n : 0;
            }
        }
    });

    test::WindowThreadOwner window;
    // Counted after the device thread and window owner exist, so the count after the port is
    // destroyed can be compared with it.
    const int descriptorsBefore = test::CountOpenDescriptors();
    auto link = std::make_unique<CComPort>();
    link->SetErrorSink(&sink);
    int descriptorsAfterFirst = -1;
    constexpr int kReopens = 200;
    for (int i = 0; i < kReopens; ++i) {
        ASSERT_TRUE(link->Open(&window, kPort, 9600, 'N', 8, 2, kProgramEventMask, kBufferSize))
            << i;
        ASSERT_TRUE(link->StartWorker());
        ASSERT_TRUE(link->WriteText("{read}"));
        // Odd iterations leave the posted delivery pending, so the next Open has to abandon it
        // rather than wait on it.
        if (i % 2 == 0) {
            window.Pump();
        }
        // The count after the first pass includes everything one open link holds. Later passes
        // must not add to it.
        if (i == 0) {
            descriptorsAfterFirst = test::CountOpenDescriptors();
        }
    }
    // Still alive after all that: bytes flow to the window thread.
    const std::size_t before = window.Chars().size();
    // Sixteen new characters after the loop show the last worker still delivers.
    EXPECT_TRUE(window.PumpUntilChars(before + 16));
    EXPECT_EQ(test::CountOpenDescriptors(), descriptorsAfterFirst);
    link.reset();
    // Destroying the port gives back every descriptor it opened.
    EXPECT_EQ(test::CountOpenDescriptors(), descriptorsBefore);

    stopDevice.Signal();
    device.join();
    EXPECT_GT(deviceSent.load(), 0);
    EXPECT_TRUE(sink.Boxes().empty());
}

// A completed ticket's Wait returns true even with a token that can never be stopped.
TEST(DeliveryTicketTest, CompletedOrGivenUp) {
    DeliveryTicket done;
    done.Complete();
    EXPECT_TRUE(done.Wait(std::stop_token{}));
    EXPECT_FALSE(done.Abandoned());

    std::stop_source stop;
    DeliveryTicket cancelled;
    // The stop comes from another thread while this one waits. Wait then returns false and the
    // ticket counts as abandoned.
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_FALSE(cancelled.Wait(stop.get_token()));
    stopper.join();
    EXPECT_TRUE(cancelled.Abandoned());
}

TEST(LinkErrorTextTest, ExactTextAndBoundedLength) {
    EXPECT_EQ(FormatLinkError(link_operation::kReadFile, "Input/output error", 3),
              "WARNING:  ReadFile() Failed with the following error: \nInput/output error\n"
              "Port: 3\n");
    // An empty system text still gives its own line, as the blank line before the port line shows.
    EXPECT_EQ(FormatLinkError(link_operation::kWriteFileWait, "", 9),
              "WARNING:  GetOverlappedResults() in WriteFile() Failed with the following "
              "error: \n\nPort: 9\n");

    // A system text far too long is cut, the port line kept, and a
    // multi-byte character is not split ("错" is three bytes).
    std::string longText;
    // The loop stops at 4002 bytes, 1334 characters, well past the limit.
    while (longText.size() < 4000) {
        longText += "错";
    }
    const std::string text = FormatLinkError(link_operation::kWaitCommEvent, longText, 7);
    // Cut to stay under the limit, yet the result still ends with a whole character followed by
    // the port line.
    EXPECT_LT(text.size(), kLinkErrorTextLimit);
    EXPECT_TRUE(text.ends_with("错\nPort: 7\n"));
    EXPECT_TRUE(text.starts_with("WARNING:  WaitCommEvent() Failed with the following error: \n"));
}

} // namespace
} // namespace melvaro
