#pragma once

#include <termios.h>

#include "serial_result.h"

namespace melvaro {

// The line format of a port: what "baud=9600 parity=N data=8 stop=2" says.
struct PortLineSettings {
    int baud = 9600;
    char parity = 'N'; // N none, E even, O odd, M mark, S space (either case)
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 1 or 2

    // Puts these settings into `settings` as a raw binary line: no echo, no
    // line editing, no character translation, no flow control of any kind,
    // modem status lines ignored (CLOCAL), receiver on. A read returns as soon
    // as one byte is there (VMIN 1, VTIME 0), so with a non-blocking port a
    // read of nothing fails with EAGAIN and a read of 0 bytes means hang-up.
    // Fails with EINVAL, leaving `settings` alone, for a value the line cannot take.
    SerialResult ApplyTo(termios& settings) const;
};

} // namespace melvaro
