/*
 * Builds a throwaway sysfs tree and /dev folder under /tmp for each test, then checks which ttys
 * ListSerialDevices reports and how DescribePort labels a port. Only ttys with a device entry are
 * expected, and only those whose type file, where present, is nonzero. They come sorted by path,
 * with the by-id link attached to the tty it points at. Network addresses count as present and as
 * network.
 */
#include "app/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace melvaro {
namespace {

namespace fs = std::filesystem;

// A made-up /sys/class/tty and /dev: what the kernel and udev show for a USB
// adapter, a USB modem, an on-board UART, an empty UART slot and a console.
class SerialDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/melvaro-serial-XXXXXX";
        // mkdtemp rewrites the X's in place, so pattern holds the real folder name afterwards; a
        // fatal failure here skips the test body.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        sys = root / "sys";
        dev = root / "dev";
        fs::create_directories(dev / "serial" / "by-id");
        Tty("ttyUSB0", true, -1);
        Tty("ttyACM0", true, -1);
        Tty("ttyS0", true, 4);  // a 16550A
        Tty("ttyS1", true, 0);  // a slot with no chip
        Tty("tty1", false, -1); // a virtual console
        // The link is relative, two levels up from by-id, so it resolves to dev/ttyUSB0 wherever
        // root lands.
        fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / kById);
    }
    void TearDown() override { fs::remove_all(root); }

    // hardware adds the device entry; a negative uartType writes no type file, as for the USB
    // ttys.
    void Tty(const std::string& name, bool hardware, int uartType) {
        fs::create_directories(sys / name);
        if (hardware)
            fs::create_directories(sys / name / "device");
        if (uartType >= 0)
            std::ofstream(sys / name / "type") << uartType << "\n";
        std::ofstream(dev / name) << "";
    }

    static constexpr const char* kById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::path root, sys, dev;
};

TEST_F(SerialDevicesTest, ListsTheTtysWithHardwareAndTheirStableNames) {
    const std::vector<SerialDevice> found = ListSerialDevices(sys, dev);
    // Five ttys in, three out: ttyS1 has type 0 and tty1 has no device entry.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, (dev / "ttyACM0").string());
    EXPECT_EQ(found[0].byId, "");
    EXPECT_EQ(found[1].path, (dev / "ttyS0").string());
    EXPECT_EQ(found[2].path, (dev / "ttyUSB0").string());
    EXPECT_EQ(found[2].byId, (dev / "serial" / "by-id" / kById).string());
}

TEST_F(SerialDevicesTest, DescribesWhatAPortStandsFor) {
    const std::string usb = (dev / "ttyUSB0").string();
    const std::string byId = (dev / "serial" / "by-id" / kById).string();
    struct Case {
        std::string resolved;
        bool present, network;
        std::string text;
    };
    const Case cases[] = {
        {usb, true, false, usb + "  (" + kById + ")"},
        {byId, true, false, byId + "  (" + usb + ")"},
        {(dev / "ttyS0").string(), true, false, (dev / "ttyS0").string()},
        {(dev / "ttyUSB5").string(), false, false, (dev / "ttyUSB5").string() + "  (不存在)"},
        {"tcp://studio-b.local:4001", true, true, "tcp://studio-b.local:4001"},
        {"rfc2217://10.0.0.7:2217", true, true, "rfc2217://10.0.0.7:2217"},
    };
    for (const Case& c : cases) {
        const PortDescription d = DescribePort(c.resolved, dev);
        EXPECT_EQ(d.present, c.present) << c.resolved;
        EXPECT_EQ(d.network, c.network) << c.resolved;
        EXPECT_EQ(PortDescriptionText(d), c.text);
    }
}

} // namespace
} // namespace melvaro
