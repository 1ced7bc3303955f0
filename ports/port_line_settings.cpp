/*
 * Translates the numbers of PortLineSettings into termios flags. Three lookups map baud, data bits
 * and parity to their constants, and ApplyTo validates every field before touching a copy, so an
 * unsupported value leaves the caller's termios as it was.
 */
#include "port_line_settings.h"

#include <cerrno>

namespace melvaro {

namespace {

// Only the listed rates are accepted: a rate between them, such as 14400, is refused rather than
// rounded.
bool SpeedOf(int baud, speed_t& speed) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

// CS5 to CS8 are bit patterns inside CSIZE, not counts, so ApplyTo clears CSIZE before it ORs one
// in.
bool SizeOf(int dataBits, tcflag_t& size) {
    switch (dataBits) {
    case 5:
        size = CS5;
        return true;
    case 6:
        size = CS6;
        return true;
    case 7:
        size = CS7;
        return true;
    case 8:
        size = CS8;
        return true;
    default:
        return false;
    }
}

bool ParityOf(char parity, tcflag_t& flags) {
    switch (parity) {
    case 'N':
    case 'n':
        flags = 0;
        return true;
    case 'E':
    case 'e':
        flags = PARENB;
        return true;
    case 'O':
    case 'o':
        flags = PARENB | PARODD;
        return true;
    // Mark and space parity: a fixed parity bit (Linux "stick" parity).
    case 'M':
    case 'm':
        flags = PARENB | CMSPAR | PARODD;
        return true;
    case 'S':
    case 's':
        flags = PARENB | CMSPAR;
        return true;
    default:
        return false;
    }
}

} // namespace

SerialResult PortLineSettings::ApplyTo(termios& settings) const {
    speed_t speed{};
    tcflag_t size{};
    tcflag_t parityFlags{};
    // Stop bits need no lookup: only 1 and 2 are valid, and 2 sets CSTOPB below.
    if (!SpeedOf(baud, speed) || !SizeOf(dataBits, size) || !ParityOf(parity, parityFlags) ||
        (stopBits != 1 && stopBits != 2)) {
        return SerialResult::Fail(SerialStatus::Failed, EINVAL);
    }
    // Working on a copy keeps `settings` untouched when setting the speed fails.
    termios line = settings;
    cfmakeraw(&line);
    // cfmakeraw leaves software flow control on the sending side and the
    // parity check alone; the device speaks a binary protocol in which 0x11
    // and 0x13 are ordinary parameter bytes.
    line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // Every line bit is cleared first, so a format left on the device by an earlier user, such as
    // odd parity or CRTSCTS flow control, cannot carry over into the new one.
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    line.c_cflag |= size | parityFlags | CLOCAL | CREAD;
    if (stopBits == 2) {
        line.c_cflag |= CSTOPB;
    }
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    // Input and output always get the same speed.
    if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) {
        return SerialResult::Fail(SerialStatus::Failed, EINVAL);
    }
    settings = line;
    return SerialResult::Success();
}

} // namespace melvaro
