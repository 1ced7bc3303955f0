/*
 * Converts between the program's 0x00BBGGRR colours, QImage's 0xAARRGGBB pixels and QColor; each
 * channel is masked to its low byte.
 */
#pragma once

#include <QColor>

#include <cstdint>

namespace melvaro::platform {

// Colours as the program writes them: 0x00BBGGRR.
using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(int r, int g, int b) {
    // Example: Rgb(0x12, 0x34, 0x56) gives 0x00563412; a value above 255 keeps only its low eight
    // bits, so 256 becomes 0.
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(ColorRef c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(ColorRef c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// 0xAARRGGBB, opaque, as QImage stores 32-bit pixels.
constexpr std::uint32_t ToQRgb(ColorRef c) {
    // Swaps red and blue into place and sets alpha to 0xFF; FromQRgb drops the alpha byte again.
    return 0xFF000000u | (static_cast<std::uint32_t>(RedOf(c)) << 16) |
           (static_cast<std::uint32_t>(GreenOf(c)) << 8) | static_cast<std::uint32_t>(BlueOf(c));
}
constexpr ColorRef FromQRgb(std::uint32_t rgb) {
    return Rgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
               static_cast<int>(rgb & 0xFF));
}

inline QColor ToQColor(ColorRef c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

} // namespace melvaro::platform
