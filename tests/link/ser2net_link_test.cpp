// CComPort against Debian's ser2net on loopback, in front of a
// pseudo-terminal on which the test plays the device: both address forms.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <termios.h>

#include <gtest/gtest.h>

#include "link/com_port.h"
#include "link_test_support.h"
#include "tests/support/ser2net_process.h"

namespace melvaro {
namespace {

using namespace std::chrono_literals;
using test::Ser2net;

constexpr int kPort = 5;

class Ser2netLinkTest : public ::testing::TestWithParam<Ser2net::Kind> {
protected:
    void SetUp() override {
        pty = std::make_unique<test::PseudoTerminal>();
        // Over RFC 2217 the link sets the line itself, so ser2net starts it
        // at another speed and one stop bit; raw TCP keeps ser2net's line.
        const bool rfc2217 = GetParam() == Ser2net::Kind::Rfc2217;
        server = std::make_unique<Ser2net>(pty->SlavePath(), GetParam(),
                                           rfc2217 ? "38400n81" : "9600n82");
        ASSERT_TRUE(server->Start()) << server->Error();
        ::setenv("MELVARO_COM5", server->Address().c_str(), 1);
        port.SetErrorSink(&sink);
    }
    void TearDown() override {
        port.Close();
        ::unsetenv("MELVARO_COM5");
    }
    bool OpenProgramPort() {
        return port.Open(&owner, kPort, 9600, 'N', 8, 2, kProgramEventMask, 512);
    }

    std::unique_ptr<test::PseudoTerminal> pty;
    std::unique_ptr<Ser2net> server;
    test::RecordingOwner owner;
    test::RecordingSink sink;
    CComPort port;
};

TEST_P(Ser2netLinkTest, EveryByteBothWaysOnTheDevicesLine) {
    ASSERT_TRUE(OpenProgramPort()) << port.LastOpenError().message;
    EXPECT_EQ(port.LastOpenError().path, server->Address());
    EXPECT_TRUE(sink.Boxes().empty()) << sink.Boxes().front().text;
    ASSERT_TRUE(port.StartWorker());

    if (GetParam() == Ser2net::Kind::Rfc2217) {
        // Set before Open returned: ser2net confirmed each setting.
        const termios line = pty->SlaveSettings();
        EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
        EXPECT_NE(line.c_cflag & CSTOPB, 0u) << "two stop bits";
    }

    // 0xFF is the telnet escape: a reply and a bulk write full of it must
    // still arrive byte for byte.
    const std::string all = test::AllByteValues();
    const std::string reply = all + std::string(40, '\xFF') + "}";
    pty->Send(reply);
    ASSERT_TRUE(owner.WaitForChars(reply.size()));
    EXPECT_EQ(owner.Chars(), reply);

    std::string bulk = "{writ" + std::string(97, '\xFF') + "}";
    bulk[20] = '\0';
    ASSERT_TRUE(port.WriteText(bulk));
    EXPECT_EQ(pty->Receive(bulk.size()), bulk);
    ASSERT_TRUE(port.WriteText(all.substr(0, 255)));
    EXPECT_EQ(pty->Receive(255), all.substr(0, 255));
    EXPECT_TRUE(sink.Boxes().empty());
}

TEST_P(Ser2netLinkTest, IdleCostsNothingAndCloseSendsTheQueuedText) {
    ASSERT_TRUE(OpenProgramPort());
    ASSERT_TRUE(port.StartWorker());
    ASSERT_TRUE(port.WriteText("{read}"));
    ASSERT_EQ(pty->Receive(6), "{read}");

    const auto cpuBefore = test::ProcessCpuTime();
    EXPECT_FALSE(owner.WaitForChars(1, 500ms));
    EXPECT_LT(test::ProcessCpuTime() - cpuBefore, 150ms);

    // The farewell queued as the program ends still reaches the device.
    // Re-opened first (as a second connect does), so that no worker sends it.
    ASSERT_TRUE(OpenProgramPort()) << port.LastOpenError().message;
    pty->Send("late"); // unread input must not turn the close into a reset
    ASSERT_TRUE(port.WriteText("{exit}"));
    port.Close();
    EXPECT_TRUE(server->WaitForWrittenEnd("{exit}", test::kIoTimeout).ends_with("{read}{exit}"));
}

TEST_P(Ser2netLinkTest, ServerGoneIsReportedOnceAndALaterOpenWorks) {
    ASSERT_TRUE(OpenProgramPort());
    ASSERT_TRUE(port.StartWorker());
    pty->Send("{r");
    ASSERT_TRUE(owner.WaitForChars(2));
    server->Stop(SIGKILL);

    ASSERT_TRUE(sink.WaitForMoreBoxesThan(0, test::kIoTimeout));
    const test::Box box = sink.Boxes().front();
    EXPECT_EQ(box.title, "Application Error");
    EXPECT_TRUE(box.text.starts_with("WARNING:  ReadFile() Failed with the following error: \n") ||
                box.text.starts_with("WARNING:  WaitCommEvent() Failed"))
        << box.text;
    EXPECT_TRUE(box.text.ends_with("\nPort: 5\n")) << box.text;

    // A worker spinning on the dead socket would burn about a second here.
    const auto cpuBefore = test::ProcessCpuTime();
    EXPECT_FALSE(sink.WaitForMoreBoxesThan(1, 1s)) << "reported more than once";
    EXPECT_LT(test::ProcessCpuTime() - cpuBefore, 300ms);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.WriteText("{read}"));

    // While it is down the address is refused like a missing port.
    EXPECT_FALSE(OpenProgramPort());
    EXPECT_EQ(port.LastOpenError().status, SerialStatus::NotFound);
    EXPECT_EQ(port.LastOpenError().message, "Connection refused");

    // Back on the same address: a later open works.
    ASSERT_TRUE(server->Start()) << server->Error();
    ASSERT_TRUE(OpenProgramPort()) << port.LastOpenError().message;
    ASSERT_TRUE(port.StartWorker());
    ASSERT_TRUE(port.WriteText("{read}"));
    EXPECT_EQ(pty->Receive(6), "{read}");
    pty->Send("e");
    ASSERT_TRUE(owner.WaitForChars(3));
    EXPECT_EQ(owner.Chars(), "{re");
    EXPECT_EQ(sink.Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, Ser2netLinkTest,
                         ::testing::Values(Ser2net::Kind::Raw, Ser2net::Kind::Rfc2217),
                         [](const auto& info) {
                             return info.param == Ser2net::Kind::Raw ? "RawTcp" : "Rfc2217";
                         });

} // namespace
} // namespace melvaro
