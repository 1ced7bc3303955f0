/*
 * Turns 0xAARRGGBB pixels into 16-bit values, widens them back the way Qt's reader does, and
 * writes them out as complete .bmp files. Quantise picks each channel's level with Level, which
 * measures a value against the widened levels Widen gives, so a value read back through Expand is
 * one of the two levels around the original. Encode lays out the two headers, the masks for Rgb565
 * and the rows bottom first, and WriteFile puts the bytes on disk. No state is shared between
 * calls; Quantise and Encode both throw when the size does not match the pixel count.
 */
#include "bmp16.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace melvaro::bmp16 {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::int32_t kPixelsPerMetre96Dpi = 3780;

// Recursive 4 x 4 Bayer matrix; thresholds are (n + 0.5) / 16.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A level as 8 bits, the way readers widen it (Qt's BMP reader scales by
// 256 / levels): 5 bits × 8, 6 bits × 4. Full white reads as 248.
constexpr int Widen(int level, int bits) {
    return level << (8 - bits);
}

// The level of a channel value: the nearest level below, raised to the one
// above when the fraction of the way there exceeds the threshold.
int Level(int value, int bits, double threshold) {
    const int top = (1 << bits) - 1;
    // The two loops settle level so that Widen(level) <= value < Widen(level + 1), the bracket the
    // fraction below is measured in.
    int level = value >> (8 - bits);
    while (level > 0 && Widen(level, bits) > value)
        --level;
    while (level < top && Widen(level + 1, bits) <= value)
        ++level;
    // Above the top level there is nothing to round to: for 5 bits every value from 248 to 255
    // stays at 31.
    if (level == top)
        return level;
    const int low = Widen(level, bits);
    // Example, 5 bits, value 100: level 12 (96), next 104, fraction 4 / 8 = 0.5; without dither
    // 0.5 > 0.5 fails and 12 is kept. A value on a level exactly has fraction 0, which no
    // threshold is below, so it stays exact.
    const double fraction = double(value - low) / double(Widen(level + 1, bits) - low);
    return fraction > threshold ? level + 1 : level;
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t((v >> (8 * i)) & 0xFF));
}

} // namespace

std::vector<std::uint16_t> Quantise(int width, int height, std::span<const std::uint32_t> argb,
                                    Layout layout, bool dither, int originX, int originY) {
    // Both dimensions must be positive and argb must hold exactly width * height pixels, rows top
    // first.
    if (width <= 0 || height <= 0 || argb.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("pixel count does not match the picture size");
    const int greenBits = layout == Layout::Rgb565 ? 6 : 5;
    std::vector<std::uint16_t> out(argb.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = argb[std::size_t(y) * width + x];
            const double threshold =
                dither ? (kBayer[(y + originY) & 3][(x + originX) & 3] + 0.5) / 16.0 : 0.5;
            const int r = Level(int((c >> 16) & 0xFF), 5, threshold);
            const int g = Level(int((c >> 8) & 0xFF), greenBits, threshold);
            const int b = Level(int(c & 0xFF), 5, threshold);
            // Rgb565 puts red in bits 15-11, green in 10-5 and blue in 4-0; Rgb555 uses bits 14-0
            // and leaves bit 15 zero. Undithered white gives 0xFFFF and 0x7FFF.
            out[std::size_t(y) * width + x] = std::uint16_t(
                layout == Layout::Rgb565 ? (r << 11) | (g << 5) | b : (r << 10) | (g << 5) | b);
        }
    }
    return out;
}

std::uint32_t Expand(std::uint16_t pixel, Layout layout) {
    int r, g, b;
    if (layout == Layout::Rgb565) {
        // Example: 0xFFFF as Rgb565 gives red 248, green 252 and blue 248, so 0xFFF8FCF8.
        r = Widen((pixel >> 11) & 0x1F, 5);
        g = Widen((pixel >> 5) & 0x3F, 6);
    } else {
        r = Widen((pixel >> 10) & 0x1F, 5);
        g = Widen((pixel >> 5) & 0x1F, 5);
    }
    b = Widen(pixel & 0x1F, 5);
    return 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

std::vector<std::uint8_t> Encode(int width, int height, std::span<const std::uint16_t> pixels,
                                 Layout layout) {
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("pixel count does not match the picture size");
    const bool masks = layout == Layout::Rgb565;
    // Example: width 3 stores 6 bytes of pixels and 2 of padding, 8 in all.
    const std::uint32_t rowBytes = std::uint32_t(RowBytes(width));
    const std::uint32_t imageBytes = rowBytes * std::uint32_t(height);
    // 54 bytes of the two headers, plus 12 for the three masks that follow them in Rgb565.
    const std::uint32_t offset = 14 + 40 + (masks ? 12 : 0);

    std::vector<std::uint8_t> out;
    out.reserve(offset + imageBytes);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    // The whole file's size; the two 16-bit fields after it are reserved and stay zero.
    Put32(out, offset + imageBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offset);
    // BITMAPINFOHEADER; a positive height means the rows are stored bottom first.
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height));
    Put16(out, 1);
    Put16(out, 16);
    // BI_BITFIELDS tells readers to take the masks after the header; BI_RGB means the plain 5-5-5
    // layout.
    Put32(out, masks ? kBiBitfields : kBiRgb);
    Put32(out, imageBytes);
    Put32(out, std::uint32_t(kPixelsPerMetre96Dpi));
    Put32(out, std::uint32_t(kPixelsPerMetre96Dpi));
    // No colour table: zero colours used and zero important.
    Put32(out, 0);
    Put32(out, 0);
    if (masks) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    }
    // Walking y down from the last row stores the rows bottom first, as the positive height above
    // declares.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            Put16(out, pixels[std::size_t(y) * width + x]);
        // Each row is padded with zeros from its 2 * width bytes up to rowBytes.
        for (std::uint32_t pad = std::uint32_t(width) * 2; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose may change errno, so the write's errno is kept for the message.
    const int savedErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        if (error)
            *error = path + ": " + std::strerror(written ? errno : savedErrno);
        return false;
    }
    return true;
}

} // namespace melvaro::bmp16
