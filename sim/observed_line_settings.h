#pragma once

#include <string>
#include <termios.h>

namespace melvaro::sim {

// The line settings of the port that matter to the device, as the program set them.
struct ObservedLineSettings {
    // The C library keeps one speed for both directions on Linux.
    speed_t speed = B0;
    int dataBits = 8;
    bool parity = false;
    bool oddParity = false;
    int stopBits = 1;
    // A tty that echoes hands every reply straight back to the device.
    bool echo = false;

    static ObservedLineSettings FromTermios(const termios& tio);
    // The device's line: 9600 baud, 8 data bits, no parity, 2 stop bits.
    static ObservedLineSettings Device();

    // 9600 baud, 8 data bits, no parity, 2 stop bits, and no echo.
    bool IsDeviceLine() const;

    // "9600 baud, 8 data bits, no parity, 2 stop bits" (", echo on" when echoing).
    std::string Describe() const;

    bool operator==(const ObservedLineSettings&) const = default;
};

} // namespace melvaro::sim
