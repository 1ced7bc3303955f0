/*
 * Checks BitBlt's three raster operations and its clipping, BuildMask's monochrome mask for a
 * see-through colour, and DrawFocusRect's dotted frame that a second drawing undoes, all working
 * on QImages.
 */
#include "platform/raster.h"

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

namespace {

// An RGB32 image of one colour.
QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(Raster, TheThreeOperationsCombineSourceAndDestination) {
    struct Case {
        pf::RasterOp op;
        QRgb expected;
    };
    const QRgb dst = qRgb(0xF0, 0x0F, 0x55);
    const QRgb src = qRgb(0x3C, 0xFF, 0x0A);
    // AND per channel: F0&3C=30, 0F&FF=0F, 55&0A=00; OR: F0|3C=FC, 0F|FF=FF, 55|0A=5F.
    for (const Case& c :
         {Case{pf::RasterOp::SrcCopy, src}, Case{pf::RasterOp::SrcAnd, qRgb(0x30, 0x0F, 0x00)},
          Case{pf::RasterOp::SrcPaint, qRgb(0xFC, 0xFF, 0x5F)}}) {
        QImage picture = Filled(4, 4, dst);
        // A 2 by 2 block at (1, 1) covers (1, 1) to (2, 2), leaving (0, 0) and (3, 3) outside.
        pf::BitBlt(picture, 1, 1, 2, 2, Filled(2, 2, src), 0, 0, c.op);
        EXPECT_EQ(picture.pixel(1, 1), c.expected) << static_cast<int>(c.op);
        EXPECT_EQ(picture.pixel(2, 2), c.expected);
        EXPECT_EQ(picture.pixel(0, 0), dst) << "outside the block";
        EXPECT_EQ(picture.pixel(3, 3), dst);
    }
}

TEST(Raster, BlocksAreClippedAtEveryEdge) {
    QImage source(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.setPixel(x, y, qRgb(x * 10, y * 10, 0));
    QImage picture = Filled(3, 3, qRgb(1, 2, 3));
    // The target starts at (-1, -1) and the source at (1, 1), so target (0, 0) is source (2, 2);
    // the 10 by 10 size is clipped on both images.
    pf::BitBlt(picture, -1, -1, 10, 10, source, 1, 1, pf::RasterOp::SrcCopy);
    EXPECT_EQ(picture.pixel(0, 0), qRgb(20, 20, 0)) << "source (2,2) lands on (0,0)";
    EXPECT_EQ(picture.pixel(1, 1), qRgb(30, 30, 0));
    // Target (2, 2) would be source (4, 4), past the 4 by 4 source, so it keeps its colour.
    EXPECT_EQ(picture.pixel(2, 2), qRgb(1, 2, 3)) << "beyond the source";
}

TEST(Raster, MaskMarksTheTransparentColourAndBlackensItInTheImage) {
    QImage image = Filled(3, 1, qRgb(255, 0, 255));
    image.setPixel(1, 0, qRgb(10, 20, 30));
    const QImage mask = pf::BuildMask(image, pf::Rgb(255, 0, 255), 0, 0);
    ASSERT_EQ(mask.format(), QImage::Format_Mono);
    // The mask is 1 where the image has the see-through colour and 0 elsewhere.
    EXPECT_EQ(mask.pixelIndex(0, 0), 1);
    EXPECT_EQ(mask.pixelIndex(1, 0), 0);
    // See-through pixels are turned black in the image itself.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(10, 20, 30));
}

TEST(Raster, PickColourTakesTheImagesOwnPixel) {
    QImage image = Filled(2, 2, qRgb(9, 9, 9));
    image.setPixel(1, 1, qRgb(200, 100, 50));
    // kPickPixelColour takes the see-through colour from the pixel at (1, 1).
    const QImage mask = pf::BuildMask(image, pf::kPickPixelColour, 1, 1);
    EXPECT_EQ(mask.pixelIndex(1, 1), 1);
    EXPECT_EQ(mask.pixelIndex(0, 0), 0);
}

TEST(Raster, MaskThenImageDrawsSeeThrough) {
    QImage image = Filled(2, 1, qRgb(0, 255, 0)); // green is the see-through colour
    image.setPixel(1, 0, qRgb(200, 10, 10));
    const QImage mask = pf::BuildMask(image, pf::Rgb(0, 255, 0), 0, 0);
    QImage picture = Filled(2, 1, qRgb(40, 50, 60));
    // ANDing the mask keeps the background under see-through pixels and blackens the rest.
    pf::BitBlt(picture, 0, 0, 2, 1, mask, 0, 0, pf::RasterOp::SrcAnd);
    // ORing the image, now black where see-through, fills only the blackened pixels.
    pf::BitBlt(picture, 0, 0, 2, 1, image, 0, 0, pf::RasterOp::SrcPaint);
    EXPECT_EQ(picture.pixel(0, 0), qRgb(40, 50, 60));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(200, 10, 10));
}

TEST(Raster, FocusRectangleIsDottedAndUndoneByDrawingItAgain) {
    const QImage original = Filled(6, 5, qRgb(0x20, 0x40, 0x60));
    QImage picture = original;
    pf::DrawFocusRect(picture, QRect(0, 0, 6, 5));
    // The frame inverts pixels: 20, 40, 60 become DF, BF, 9F, which is why drawing it twice
    // restores the picture.
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0xDF, 0xBF, 0x9F));
    EXPECT_EQ(picture.pixel(1, 0), original.pixel(1, 0)) << "every other pixel";
    EXPECT_EQ(picture.pixel(2, 0), qRgb(0xDF, 0xBF, 0x9F));
    EXPECT_EQ(picture.pixel(2, 2), original.pixel(2, 2)) << "inside stays";
    pf::DrawFocusRect(picture, QRect(0, 0, 6, 5));
    EXPECT_EQ(picture, original);
}
