// The POSIX serial services under the link: what COMn means, line settings,
// and how reads and writes end when the device misbehaves.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

#include "link_test_support.h"
#include "ports/port_line_settings.h"
#include "ports/port_resolver.h"
#include "ports/serial_port.h"
#include "ports/wake_event.h"

namespace melvaro {
namespace {

using namespace std::chrono_literals;

// TearDown clears the settings lookup and every MELVARO_COMn from kMinPortNumber to
// kMaxPortNumber. This keeps one test's configuration out of the next.
class PortResolverTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetPortSettingsLookup({});
        for (int n = kMinPortNumber; n <= kMaxPortNumber; ++n) {
            ::unsetenv(PortEnvironmentName(n).c_str());
        }
    }
};

TEST_F(PortResolverTest, EnvironmentThenSettingsThenOnBoardUart) {
    std::vector<std::string> askedFor;
    // The lookup records every key it is asked for, so the order of sources can be checked
    // afterwards.
    SetPortSettingsLookup([&](std::string_view key) -> std::optional<std::string> {
        askedFor.emplace_back(key);
        if (key == "ports/COM2" || key == "ports/COM3") {
            return "/dev/ttyUSB0";
        }
        if (key == "ports/COM4") {
            return std::string(); // an empty entry counts as none
        }
        return std::nullopt;
    });
    ::setenv("MELVARO_COM2", "/dev/ttyACM1", 1);
    ::setenv("MELVARO_COM5", "", 1); // empty: not set

    struct Case {
        int port;
        const char* path;
    };
    // An unconfigured COMn maps to /dev/ttyS(n-1); for example, COM9 gives /dev/ttyS8. Numbers
    // outside the range give an empty path.
    const Case cases[] = {
        {1, "/dev/ttyS0"},   // nothing configured
        {2, "/dev/ttyACM1"}, // the environment wins over the settings
        {3, "/dev/ttyUSB0"}, // the settings entry
        {4, "/dev/ttyS3"},   // empty settings entry
        {5, "/dev/ttyS4"},   // empty environment variable
        {9, "/dev/ttyS8"},
        {0, ""}, // no such COM numbers
        {10, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(ResolvePortPath(c.port), c.path);
    }
    // The settings are asked with the key the desktop program stores.
    EXPECT_NE(std::find(askedFor.begin(), askedFor.end(), "ports/COM3"), askedFor.end());
    // The environment answers COM2 without asking the settings.
    EXPECT_EQ(std::find(askedFor.begin(), askedFor.end(), "ports/COM2"), askedFor.end());

    // A port named by the user: COMn in any case goes the same way, anything
    // else is the device itself.
    struct Named {
        const char* port;
        const char* path;
    };
    // COM names match in any case. COM0 and COM10 are out of range, and a bare COM has no number,
    // so each is returned unchanged as a device path.
    const Named named[] = {
        {"COM2", "/dev/ttyACM1"}, {"com3", "/dev/ttyUSB0"},
        {"COM9", "/dev/ttyS8"},   {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", "COM0"},         {"COM10", "COM10"},
        {"COM", "COM"},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.port);
        EXPECT_EQ(ResolvePort(n.port), n.path);
    }
    EXPECT_EQ(PortNumberFromName("cOm4"), 4);
    EXPECT_EQ(PortNumberFromName("/dev/ttyS0"), std::nullopt);
}

TEST(LineSettingsTest, RefusesWhatTheLineCannotTake) {
    // Each entry has exactly one field the line cannot take: an unsupported or zero baud, unknown
    // parity, 4 or 9 data bits, or 3 or 0 stop bits.
    const PortLineSettings bad[] = {
        {12345, 'N', 8, 2}, {0, 'N', 8, 2},    {9600, 'X', 8, 2}, {9600, 'N', 4, 2},
        {9600, 'N', 9, 2},  {9600, 'N', 8, 3}, {9600, 'N', 8, 0},
    };
    for (const PortLineSettings& line : bad) {
        SCOPED_TRACE(testing::Message() << line.baud << ' ' << line.parity << ' ' << line.dataBits
                                        << ' ' << line.stopBits);
        termios settings{};
        // CS5 marks the flags, which must still read CS5 afterwards. This shows ApplyTo checks
        // every field before changing anything.
        settings.c_cflag = CS5;
        const SerialResult result = line.ApplyTo(settings);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, EINVAL);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(settings.c_cflag, static_cast<tcflag_t>(CS5)) << "left alone";
    }
}

TEST(LineSettingsTest, ParityKinds) {
    struct Case {
        char parity;
        tcflag_t flags;
    };
    const Case cases[] = {
        {'N', 0},
        {'n', 0},
        {'E', PARENB},
        {'o', PARENB | PARODD},
        {'M', PARENB | CMSPAR | PARODD},
        {'S', PARENB | CMSPAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parity);
        termios settings{};
        // All three parity flags start set, so each case proves ApplyTo clears the flags it does
        // not want. For example, 'S' must leave PARENB and CMSPAR but drop PARODD.
        settings.c_cflag = PARENB | PARODD | CMSPAR;
        const PortLineSettings line{9600, c.parity, 8, 1};
        ASSERT_TRUE(line.ApplyTo(settings).ok());
        EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), c.flags);
    }
}

class SerialPortTest : public ::testing::Test {
protected:
    test::PseudoTerminal pty;
    SerialPort port;
    // Every test starts with the port open on the slave path. The pty is declared first, so it is
    // destroyed after the port.
    void SetUp() override { ASSERT_TRUE(port.Open(pty.SlavePath()).ok()); }
};

TEST_F(SerialPortTest, ExclusiveUntilClosed) {
    SerialPort second;
    // While the first port holds the device, a second open reports Busy. It succeeds once the
    // first closes.
    const SerialResult busy = second.Open(pty.SlavePath());
    EXPECT_EQ(busy.status, SerialStatus::Busy);
    EXPECT_FALSE(busy.message.empty());
    port.Close();
    EXPECT_TRUE(second.Open(pty.SlavePath()).ok());
}

TEST_F(SerialPortTest, PseudoTerminalWithoutModemLinesTakesRts) {
    EXPECT_TRUE(port.RaiseRts().ok());
}

TEST_F(SerialPortTest, ReadOfNothingIsNotAnErrorButAHangUpIs) {
    std::uint8_t buffer[16];
    // With nothing waiting, a read succeeds with count 0. After the master closes, it reports
    // HungUp with an errno.
    SerialReadResult nothing = port.Read(buffer);
    EXPECT_TRUE(nothing.result.ok());
    EXPECT_EQ(nothing.count, 0u);

    pty.CloseMaster();
    SerialReadResult gone = port.Read(buffer);
    EXPECT_EQ(gone.result.status, SerialStatus::HungUp);
    EXPECT_NE(gone.result.error, 0);
}

TEST_F(SerialPortTest, WriteWaitingForRoomEndsOnCancelOrTimeout) {
    // Nobody reads the master, so the queue fills and the write must wait.
    const std::string flood(1 << 20, 'x');

    WakeEvent cancel;
    ASSERT_TRUE(cancel.Create().ok());
    // The cancel event is signalled in advance, so the first write returns Cancelled instead of
    // waiting up to 10 seconds.
    cancel.Signal();
    EXPECT_EQ(port.Write(flood, cancel.Fd(), 10s).status, SerialStatus::Cancelled);

    // With -1 there is no cancel descriptor, so only the 50 ms timeout can end the wait. It ends
    // with TimedOut and ETIMEDOUT.
    const SerialResult late = port.Write(flood, -1, 50ms);
    EXPECT_EQ(late.status, SerialStatus::TimedOut);
    EXPECT_EQ(late.error, ETIMEDOUT);
}

TEST(WakeEventTest, StaysSignalledUntilReset) {
    WakeEvent event;
    ASSERT_TRUE(event.Create().ok());
    EXPECT_FALSE(event.IsSignalled());
    // Signalling twice and checking twice do not consume the signal; only Reset clears it.
    event.Signal();
    event.Signal();
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(event.IsSignalled());
    event.Reset();
    EXPECT_FALSE(event.IsSignalled());
}

} // namespace
} // namespace melvaro
