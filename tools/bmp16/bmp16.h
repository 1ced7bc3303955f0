#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// 16-bit device-independent bitmap files. The program's artwork is stored in
// 16-bit colour, which Qt's BMP writer cannot produce; the generator quantises
// its pictures with this code and writes the files itself. No Qt here.
namespace melvaro::bmp16 {

enum class Layout : std::uint8_t {
    Rgb555, // BI_RGB, 5 bits each, top bit unused: the plain 16-bit DIB
    Rgb565, // BI_BITFIELDS with the masks F800, 07E0, 001F
};

// Reduces 0xAARRGGBB pixels (rows top first, alpha ignored) to 16-bit values.
// With dither, a 4 x 4 ordered dither keyed on (x + originX, y + originY)
// spreads the rounding error, so that gradients do not band; pictures cut
// from a larger picture pass that picture's origin and match it pixel for
// pixel. A colour that 16 bits hold exactly stays exact either way.
std::vector<std::uint16_t> Quantise(int width, int height, std::span<const std::uint32_t> argb,
                                    Layout layout, bool dither, int originX = 0, int originY = 0);

// The 0xFFRRGGBB colour a 16-bit value stands for, as Qt's reader widens it
// (5 bits × 8, 6 bits × 4).
std::uint32_t Expand(std::uint16_t pixel, Layout layout);

// Bytes per stored row: two per pixel, padded to a multiple of four.
constexpr int RowBytes(int width) {
    return (width * 2 + 3) / 4 * 4;
}

// A complete .bmp file: BITMAPFILEHEADER, BITMAPINFOHEADER (40 bytes, 96 dpi),
// the three masks for Rgb565, then the rows bottom first. pixels holds
// width * height values, rows top first. Throws std::invalid_argument for a
// size that is not positive or does not match pixels.
std::vector<std::uint8_t> Encode(int width, int height, std::span<const std::uint16_t> pixels,
                                 Layout layout);

// Writes bytes to path, replacing the file; false with a message on failure.
bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error);

} // namespace melvaro::bmp16
