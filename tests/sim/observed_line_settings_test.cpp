/*
 * Checks that line settings read from termios are described in words, and that they count as the
 * device's line only at 9600 baud, 8 data bits, no parity, 2 stop bits and echo off. It then
 * checks that LineSettingsCheck warns once for each change into wrong settings, and warns again
 * when the line turns wrong after being right.
 */
#include "sim/line_settings_check.h"
#include "sim/observed_line_settings.h"

#include <gtest/gtest.h>

namespace melvaro::sim {
namespace {

// Settings as a program makes them: raw, then speed and frame format.
termios Line(speed_t speed, tcflag_t size, bool twoStopBits, tcflag_t parity = 0) {
    termios tio{};
    cfmakeraw(&tio);
    cfsetspeed(&tio, speed);
    // Size, stop-bit and parity bits are cleared before the wanted ones are set; cfmakeraw leaves
    // CS8 in c_cflag, and OR-ing CS7 onto it would still read as CS8.
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD)) | size | parity;
    if (twoStopBits) {
        tio.c_cflag |= CSTOPB;
    }
    return tio;
}

TEST(ObservedLineSettings, ReadsAndDescribesTheLine) {
    struct Case {
        termios tio;
        bool device;
        const char* text;
    };
    termios echoing = Line(B9600, CS8, true);
    // Echo is a local-mode flag in c_lflag, so this line matches the device line in c_cflag and
    // still fails IsDeviceLine.
    echoing.c_lflag |= ECHO;
    const Case cases[] = {
        {Line(B9600, CS8, true), true, "9600 baud, 8 data bits, no parity, 2 stop bits"},
        {Line(B9600, CS8, false), false, "9600 baud, 8 data bits, no parity, 1 stop bit"},
        {Line(B115200, CS8, true), false, "115200 baud, 8 data bits, no parity, 2 stop bits"},
        {Line(B9600, CS7, true, PARENB), false, "9600 baud, 7 data bits, even parity, 2 stop bits"},
        {Line(B9600, CS8, true, PARENB | PARODD), false,
         "9600 baud, 8 data bits, odd parity, 2 stop bits"},
        {echoing, false, "9600 baud, 8 data bits, no parity, 2 stop bits, echo on"},
    };
    for (const Case& c : cases) {
        const ObservedLineSettings line = ObservedLineSettings::FromTermios(c.tio);
        EXPECT_EQ(line.IsDeviceLine(), c.device) << c.text;
        EXPECT_EQ(line.Describe(), c.text);
    }
    // Device() holds the same settings that a correctly made 9600 baud 8N2 line reads back as.
    EXPECT_EQ(ObservedLineSettings::FromTermios(Line(B9600, CS8, true)),
              ObservedLineSettings::Device());
}

TEST(LineSettingsCheck, WarnsOncePerChangeToAWrongLine) {
    LineSettingsCheck check;
    const auto good = ObservedLineSettings::FromTermios(Line(B9600, CS8, true));
    const auto oneStop = ObservedLineSettings::FromTermios(Line(B9600, CS8, false));
    const auto fast = ObservedLineSettings::FromTermios(Line(B115200, CS8, true));

    // A right line gives no warning; Observe returns text only when the line changes into wrong
    // settings.
    EXPECT_FALSE(check.Observe(good));
    const auto warning = check.Observe(oneStop);
    ASSERT_TRUE(warning);
    EXPECT_EQ(*warning, "warning: the line is set to 9600 baud, 8 data bits, no parity, 1 stop "
                        "bit; the device talks 9600 baud, 8 data bits, no parity, 2 stop bits");
    EXPECT_FALSE(check.Observe(oneStop)); // same settings, frame after frame: said once
    EXPECT_TRUE(check.Observe(fast));     // wrong in another way: said again
    EXPECT_FALSE(check.Observe(good));
    EXPECT_TRUE(check.Observe(oneStop)); // wrong again after being right

    LineSettingsCheck fresh;
    EXPECT_TRUE(fresh.Observe(fast)); // wrong from the first frame on
}

} // namespace
} // namespace melvaro::sim
