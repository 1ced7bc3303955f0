/*
 * Reads a termios structure into the few line settings the simulated device depends on, compares
 * them with the device's own line and renders them as text for warnings. FromTermios is how
 * settings come from a real terminal, Device and IsDeviceLine give the reference line, and
 * Describe turns an opaque speed code back into a baud number through kSpeeds.
 */
#include "observed_line_settings.h"

namespace melvaro::sim {
namespace {

struct SpeedName {
    speed_t code;
    const char* baud;
};

constexpr SpeedName kSpeeds[] = {
    {B0, "0"},         {B50, "50"},         {B75, "75"},         {B110, "110"},
    {B134, "134"},     {B150, "150"},       {B200, "200"},       {B300, "300"},
    {B600, "600"},     {B1200, "1200"},     {B1800, "1800"},     {B2400, "2400"},
    {B4800, "4800"},   {B9600, "9600"},     {B19200, "19200"},   {B38400, "38400"},
    {B57600, "57600"}, {B115200, "115200"}, {B230400, "230400"}, {B460800, "460800"},
};

// Speed codes are constants, not baud numbers, so the table is searched in order; a code not in it
// is shown by its raw value as "speed code N" instead of failing.
std::string BaudText(speed_t code) {
    for (const SpeedName& speed : kSpeeds) {
        if (speed.code == code) {
            return speed.baud;
        }
    }
    return "speed code " + std::to_string(code);
}

int DataBits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    // CS8 and any other CSIZE value both count as 8 data bits.
    default:
        return 8;
    }
}

} // namespace

ObservedLineSettings ObservedLineSettings::FromTermios(const termios& tio) {
    ObservedLineSettings line;
    line.speed = cfgetospeed(&tio);
    line.dataBits = DataBits(tio.c_cflag);
    line.parity = (tio.c_cflag & PARENB) != 0;
    // PARODD only counts under PARENB, so a line without parity never reports odd parity and two
    // such lines compare equal.
    line.oddParity = line.parity && (tio.c_cflag & PARODD) != 0;
    line.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    line.echo = (tio.c_lflag & ECHO) != 0;
    return line;
}

ObservedLineSettings ObservedLineSettings::Device() {
    ObservedLineSettings line;
    line.speed = B9600;
    line.dataBits = 8;
    line.stopBits = 2;
    return line;
}

bool ObservedLineSettings::IsDeviceLine() const {
    // oddParity needs no test here because parity must already be false.
    return speed == B9600 && dataBits == 8 && !parity && stopBits == 2 && !echo;
}

std::string ObservedLineSettings::Describe() const {
    std::string text = BaudText(speed) + " baud";
    text += ", " + std::to_string(dataBits) + " data bits, ";
    text += !parity ? "no parity" : oddParity ? "odd parity" : "even parity";
    text += stopBits == 2 ? ", 2 stop bits" : ", 1 stop bit";
    if (echo) {
        text += ", echo on";
    }
    return text;
}

} // namespace melvaro::sim
