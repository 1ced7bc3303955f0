#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace melvaro {

// A serial device present on this machine, by the path the kernel gives it and,
// for a USB adapter, the stable name udev gives it under /dev/serial/by-id
// (which stays the same whichever ttyUSBn the adapter gets when plugged in).
struct SerialDevice {
    std::string path; // "/dev/ttyUSB0"
    std::string byId; // "/dev/serial/by-id/usb-FTDI_..." or empty
};

// The serial devices present: ttys with hardware behind them in sysfs, on-board
// UARTs only where the kernel found a chip. Sorted by path.
std::vector<SerialDevice>
ListSerialDevices(const std::filesystem::path& sysClassTty = "/sys/class/tty",
                  const std::filesystem::path& dev = "/dev");

// What a resolved port (a device path or a network address) stands for.
struct PortDescription {
    std::string shown;    // the resolved text itself
    std::string device;   // the device behind a by-id link, else empty
    std::string byId;     // the by-id name of a USB adapter, else empty
    bool present = false; // exists (network addresses count as present)
    bool network = false;
};

PortDescription DescribePort(const std::string& resolved,
                             const std::filesystem::path& dev = "/dev");

// One line for the port dialog: the path, the by-id name or the device behind
// it, and "(不存在)" for a device that is not there.
std::string PortDescriptionText(const PortDescription& description);

} // namespace melvaro
