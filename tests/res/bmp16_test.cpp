/*
 * Tests the 16-bit BMP writer: row padding, the header fields and bottom-up row order for the
 * RGB555 layout, and the extra colour masks the RGB565 layout carries. It also covers a round trip
 * through Qt's BMP reader, quantising 32-bit ARGB to 16-bit pixels with and without dithering, and
 * the rejection of mismatched sizes and unwritable paths. Encode turns 16-bit pixels into file
 * bytes, Quantise produces those pixels from ARGB, and Expand maps a 16-bit pixel back to ARGB for
 * comparison.
 */
#include "bmp16/bmp16.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace melvaro::bmp16 {
namespace {

// Reads a little-endian 32-bit field at a byte offset, the way BMP headers store them.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

// Decodes bytes from memory with the BMP format forced, so nothing depends on a file name or on
// format sniffing.
QImage Read(const std::vector<std::uint8_t>& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "BMP");
    return reader.read();
}

TEST(Bmp16, RowsArePaddedToFourBytes) {
    const int widths[] = {1, 2, 3, 4, 5, 960};
    const int rowBytes[] = {4, 4, 8, 8, 12, 1920};
    // Two bytes a pixel, rounded up to a multiple of four: width 3 gives 6 bytes, padded to 8;
    // width 5 gives 10, padded to 12.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(RowBytes(widths[i]), rowBytes[i]) << "width " << widths[i];
}

// A 3 x 2 picture: rows of 6 pixel bytes padded to 8, bottom row stored first.
TEST(Bmp16, Rgb555HeaderAndRowsBottomFirst) {
    const std::vector<std::uint16_t> pixels{0x7C00, 0x03E0, 0x001F,  // top: red green blue
                                            0x7FFF, 0x0000, 0x4210}; // bottom: white black grey
    const auto b = Encode(3, 2, pixels, Layout::Rgb555);
    // 54 header bytes plus two rows of RowBytes(3) = 8, the 70 that the file-size field must hold.
    ASSERT_EQ(b.size(), 54u + 2 * 8);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), 70u);  // file size
    EXPECT_EQ(U32(b, 6), 0u);   // reserved
    EXPECT_EQ(U32(b, 10), 54u); // offset of the rows
    EXPECT_EQ(U32(b, 14), 40u); // BITMAPINFOHEADER
    EXPECT_EQ(U32(b, 18), 3u);
    EXPECT_EQ(U32(b, 22), 2u); // positive: bottom-up
    EXPECT_EQ(U16(b, 26), 1);  // planes
    EXPECT_EQ(U16(b, 28), 16); // bits per pixel
    EXPECT_EQ(U32(b, 30), 0u); // BI_RGB
    // Image data size: two padded rows of 8 bytes.
    EXPECT_EQ(U32(b, 34), 16u);
    EXPECT_EQ(U32(b, 46), 0u); // colours used
    // The bottom picture row is stored first, at offset 54, and the top row follows at 62.
    const std::uint16_t firstStored[] = {0x7FFF, 0x0000, 0x4210};
    const std::uint16_t secondStored[] = {0x7C00, 0x03E0, 0x001F};
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(U16(b, 54 + 2 * x), firstStored[x]);
        EXPECT_EQ(U16(b, 62 + 2 * x), secondStored[x]);
    }
    // Bytes 60 and 68 follow the six pixel bytes of each row at 54 and 62.
    EXPECT_EQ(U16(b, 60), 0); // padding
    EXPECT_EQ(U16(b, 68), 0);
}

TEST(Bmp16, Rgb565CarriesItsMasks) {
    const std::vector<std::uint16_t> pixels(5 * 3, 0xF800);
    const auto b = Encode(5, 3, pixels, Layout::Rgb565);
    // Rows start 12 bytes later, because the three 32-bit masks sit between the 54-byte header and
    // the pixels.
    EXPECT_EQ(U32(b, 10), 66u);
    EXPECT_EQ(U32(b, 30), 3u); // BI_BITFIELDS
    // Three rows of RowBytes(5) = 12 bytes.
    EXPECT_EQ(U32(b, 34), 36u);
    EXPECT_EQ(U32(b, 54), 0xF800u);
    EXPECT_EQ(U32(b, 58), 0x07E0u);
    EXPECT_EQ(U32(b, 62), 0x001Fu);
    EXPECT_EQ(b.size(), 66u + 3 * 12);
    // 66 + 36 = 102, and the file-size field must agree with the actual byte count.
    EXPECT_EQ(U32(b, 2), b.size());
}

// What Qt reads back must be the colours the writer meant, pixel by pixel and
// the right way up, in both layouts and for odd widths (padded rows).
TEST(Bmp16, QtReadsBothLayoutsBack) {
    for (Layout layout : {Layout::Rgb555, Layout::Rgb565}) {
        // Width 7 needs 14 pixel bytes a row, padded to 16, so the padding path is exercised.
        const int w = 7, h = 5;
        std::vector<std::uint32_t> argb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                argb.push_back(0xFF000000u | std::uint32_t(x * 36) << 16 |
                               std::uint32_t(y * 60) << 8 | std::uint32_t(255 - x * 30));
        const auto pixels = Quantise(w, h, argb, layout, false);
        const QImage image = Read(Encode(w, h, pixels, layout));
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(image.pixel(x, y), Expand(pixels[std::size_t(y) * w + x], layout))
                    << "layout " << int(layout) << " at " << x << "," << y;
    }
}

TEST(Bmp16, ExactColoursStayExactWithOrWithoutDither) {
    // 0x28 = 5 in 5 bits widened, 0x24 = 9 in 6 bits widened.
    const std::vector<std::uint32_t> flat(8 * 8, 0xFF282428u);
    for (bool dither : {false, true}) {
        // A colour that sits exactly on a level leaves no error to spread, so dithering changes
        // nothing.
        const auto q = Quantise(8, 8, flat, Layout::Rgb565, dither, 3, 5);
        for (std::uint16_t v : q)
            ASSERT_EQ(v, (5 << 11) | (9 << 5) | 5) << "dither " << dither;
    }
}

TEST(Bmp16, NearestWithoutDitherAndFaithfulMeanWithDither) {
    // Red 21 lies between the 5-bit levels 2 (16) and 3 (24), nearer to 24.
    const std::vector<std::uint32_t> flat(16 * 16, 0xFF150000u);
    const auto nearest = Quantise(16, 16, flat, Layout::Rgb555, false);
    // With red in the top 5 bits of an RGB555 pixel, shifting by 10 leaves the red level alone.
    EXPECT_EQ(nearest[0] >> 10, 3);
    const auto dithered = Quantise(16, 16, flat, Layout::Rgb555, true);
    double sum = 0;
    for (std::uint16_t v : dithered)
        sum += (Expand(v, Layout::Rgb555) >> 16) & 0xFF;
    // A mean of 21 from levels 16 and 24 needs about five in eight pixels at 24, that is 160 of
    // the 256.
    EXPECT_NEAR(sum / dithered.size(), 21.0, 0.6);
}

TEST(Bmp16, RefusesSizesThatDoNotMatch) {
    const std::vector<std::uint16_t> pixels(6);
    EXPECT_THROW(Encode(4, 2, pixels, Layout::Rgb555), std::invalid_argument);
    // The sizes match here, yet an empty picture is refused too.
    EXPECT_THROW(Encode(0, 0, {}, Layout::Rgb555), std::invalid_argument);
    const std::vector<std::uint32_t> argb(5);
    // A 2 x 2 picture needs four ARGB values; five are given.
    EXPECT_THROW(Quantise(2, 2, argb, Layout::Rgb565, true), std::invalid_argument);
}

TEST(Bmp16, WriteFileReportsTheFailure) {
    std::string error;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(WriteFile("/nonexistent-dir/x.bmp", bytes, &error));
    // The error text must name the path that could not be written.
    EXPECT_NE(error.find("/nonexistent-dir/x.bmp"), std::string::npos);
}

} // namespace
} // namespace melvaro::bmp16
