/*
 * Checks CDibImage, which turns a QImage into device-independent bitmap form and draws it with a
 * QPainter. The bitmap form stores rows bottom first, pads each row to four bytes, uses a 40-byte
 * header and keeps a colour table for indexed pictures. Drawing can be whole, by area, tiled or
 * stretched. The tests compare the layout fields with the numbers these rules give, and compare
 * drawn pixels with source pixels. Pictures loaded by id come from the platform bitmap registry,
 * which each test resets or clears when done.
 */
#include "platform/resources.h"
#include "widgets/dib_image.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using melvaro::CDibImage;

TEST(DibImage, HighColourPictureIsKeptAtTwentyFourBitsWithoutPalette) {
    QImage source(200, 200, QImage::Format_RGB16);
    source.fill(qRgb(0, 0, 0));
    source.setPixel(0, 0, qRgb(255, 0, 0));   // top-left
    source.setPixel(0, 199, qRgb(0, 0, 255)); // bottom-left
    CDibImage dib;
    ASSERT_TRUE(dib.CreateFromBitmap(source));
    EXPECT_EQ(dib.GetWidth(), 200);
    EXPECT_EQ(dib.GetHeight(), 200);
    EXPECT_EQ(dib.GetHeader()->bitCount, 24);
    EXPECT_EQ(dib.GetHeader()->size, 40u);
    // 200 pixels at 3 bytes each make 600, already a multiple of four, so the rows get no padding.
    EXPECT_EQ(dib.GetRowBytes(), 600);
    EXPECT_EQ(dib.GetPalette(), nullptr);
    EXPECT_TRUE(dib.GetColourTable().empty());
    // With no colour table the count is that of 24-bit colour, 2 to the power 24.
    EXPECT_EQ(dib.GetColourCount(), 1 << 24);
    // Rows bottom first, pixels blue, green, red.
    const std::uint8_t* bits = dib.GetBits();
    ASSERT_NE(bits, nullptr);
    // The first stored row is picture row 199, and its first byte is the blue of pixel (0, 199).
    EXPECT_EQ(bits[0], 255) << "bottom-left blue";
    // Picture row 0 is stored last, at offset 199 × 600, and byte 2 of its first pixel is red.
    EXPECT_EQ(bits[199 * 600 + 2], 255) << "top-left red";
}

TEST(DibImage, IndexedPictureKeepsItsColourTableAndGetsAPalette) {
    QImage source(5, 3, QImage::Format_Indexed8);
    source.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    // Each row holds its own index: row 0 red, row 1 green and row 2 blue.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            source.setPixel(x, y, static_cast<uint>(y));
    CDibImage dib;
    ASSERT_TRUE(dib.CreateFromBitmap(source));
    EXPECT_EQ(dib.GetHeader()->bitCount, 8);
    // Only three colours are given, but the table is filled out to the 256 an 8-bit picture can
    // index.
    EXPECT_EQ(dib.GetColourTable().size(), 256u);
    EXPECT_EQ(dib.GetColourCount(), 256);
    ASSERT_NE(dib.GetPalette(), nullptr);
    EXPECT_EQ(dib.GetPalette()->size(), 256u);
    EXPECT_EQ((*dib.GetPalette())[1], qRgb(0, 255, 0));
    // Five one-byte pixels round up to 8.
    EXPECT_EQ(dib.GetRowBytes(), 8) << "rows padded to four bytes";
    EXPECT_EQ(dib.GetBits()[0], 2) << "bottom row first";
    // Converting back puts the top row first again, and that row's index 0 is red.
    EXPECT_EQ(dib.ToImage().pixel(4, 0), qRgb(255, 0, 0));
}

TEST(DibImage, PictureLargerThanTheWindowIsDrawnCentred) {
    QImage source(20, 20, QImage::Format_RGB32);
    source.fill(qRgb(0, 0, 0));
    source.setPixel(10, 10, qRgb(255, 255, 255)); // the middle
    CDibImage dib;
    ASSERT_TRUE(dib.CreateFromBitmap(source));
    QImage window(10, 10, QImage::Format_RGB32);
    window.fill(qRgb(9, 9, 9));
    {
        QPainter painter(&window);
        // As the panels do: ((client − image) / 2) for both axes, here −5.
        dib.Draw(painter, (10 - dib.GetWidth()) / 2, (10 - dib.GetHeight()) / 2);
    }
    // At offset −5 the picture's pixel (10, 10) lands on window pixel (5, 5), and window pixel (0,
    // 0) shows picture pixel (5, 5), which is black. So the picture covers the whole window and
    // none of the fill shows.
    EXPECT_EQ(window.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(window.pixel(0, 0), qRgb(0, 0, 0));
}

// A large background drawn only where painted shows the same pixels as the
// whole picture there, and nothing elsewhere.
TEST(DibImage, DrawingAnAreaShowsThePictureOnlyThere) {
    QImage source(150, 100, QImage::Format_RGB32);
    // Each pixel's colour depends on its position, so any shift in drawing would show.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb(x, y * 2, (x * y) & 0xFF));
    CDibImage dib;
    ASSERT_TRUE(dib.CreateFromBitmap(source));
    QImage target(200, 140, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        // The picture's origin is at (10, 20) and only the given rectangle is painted. The
        // rectangle ends at (134, 112), within the picture's reach of (159, 119), so every painted
        // pixel has a source pixel.
        dib.DrawArea(painter, 10, 20, QRect(15, 30, 120, 83));
    }
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const bool inside = QRect(15, 30, 120, 83).contains(x, y);
            const QRgb expected = inside ? source.pixel(x - 10, y - 20) : qRgb(0, 0, 0);
            ASSERT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(dib.ToImage().size() == source.size()); // still there when asked for
}

// A window painting only a region of many rectangles (as around opaque
// children), with its picture tiled as the view does or drawn by area as the
// main panel does: the picture shows in every rectangle and nowhere else. A
// picture of the resources is drawn where it lies, not copied.
TEST(DibImage, PictureShowsInEveryRectangleOfTheRegionPainted) {
    QImage tile(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, qRgb(x * 30, y * 40, 200));
    QImage whole(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            whole.setPixel(x, y, qRgb(x * 4, y * 6, (x * y) & 0xFF));
    enum class Way { Tiled, ByArea };
    class Window : public QWidget {
    public:
        CDibImage dib;
        Way way = Way::Tiled;

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter painter(this);
            if (way == Way::ByArea) {
                dib.DrawArea(painter, 0, 0, event->rect());
                return;
            }
            // Tiling steps by the picture's size, 7 across and 5 down, so a 60 by 40 window holds
            // nine columns, with the last one cut short.
            for (int y = 0; y < height(); y += dib.GetHeight())
                for (int x = 0; x < width(); x += dib.GetWidth())
                    dib.Draw(painter, x, y);
        }
    };
    QRegion region;
    for (const QRect& r : {QRect(0, 0, 20, 9), QRect(30, 3, 12, 20), QRect(12, 25, 40, 15)})
        region += r;
    constexpr unsigned kWholeId = 9100;
    melvaro::platform::RegisterBitmap(kWholeId, whole);
    for (const Way way : {Way::Tiled, Way::ByArea}) {
        SCOPED_TRACE(static_cast<int>(way));
        const QImage& expected = way == Way::Tiled ? tile : whole;
        Window window;
        window.way = way;
        if (way == Way::ByArea) {
            ASSERT_TRUE(window.dib.LoadBitmapResource(kWholeId));
            // A picture loaded by id shares the registered image's pixel data instead of holding
            // its own copy.
            EXPECT_EQ(window.dib.ToImage().constBits(), whole.constBits()) << "not copied";
        } else {
            ASSERT_TRUE(window.dib.CreateFromBitmap(expected));
        }
        window.resize(60, 40);
        QImage shot(60, 40, QImage::Format_RGB32);
        shot.fill(Qt::black);
        // Rendering with the region limits painting to the three rectangles, and the black fill
        // stays everywhere else.
        window.render(&shot, QPoint(), region, QWidget::RenderFlags());
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                const QRgb want = region.contains(QPoint(x, y))
                                      ? expected.pixel(x % expected.width(), y % expected.height())
                                      : qRgb(0, 0, 0);
                // Only red, green and blue are compared, so the alpha byte of the result does not
                // matter.
                ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFFu, want & 0xFFFFFFu) << x << "," << y;
            }
        }
    }
    melvaro::platform::RegisterBitmap(kWholeId, QImage());
}

TEST(DibImage, StretchingPicksNearestPixels) {
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 0, 255));
    CDibImage dib;
    ASSERT_TRUE(dib.CreateFromBitmap(source));
    QImage window(8, 2, QImage::Format_RGB32);
    {
        QPainter painter(&window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Two pixels over eight columns give four columns each, red in 0 to 3 and blue in 4 to 7.
        // Smoothing is asked for, yet the exact colours on both sides of the boundary show that no
        // blending takes place.
        dib.DrawStretched(painter, 0, 0, 8, 2);
    }
    EXPECT_EQ(window.pixel(3, 1), qRgb(255, 0, 0));
    EXPECT_EQ(window.pixel(4, 0), qRgb(0, 0, 255));
}

TEST(DibImage, FailedLoadsAndEmptyObjects) {
    CDibImage dib;
    EXPECT_EQ(dib.GetBits(), nullptr);
    QImage window(4, 4, QImage::Format_RGB32);
    window.fill(qRgb(1, 2, 3));
    {
        QPainter painter(&window);
        dib.Draw(painter, 0, 0); // nothing loaded: nothing drawn
    }
    EXPECT_EQ(window.pixel(0, 0), qRgb(1, 2, 3));

    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    melvaro::platform::RegisterBitmap(9131, picture);
    ASSERT_TRUE(dib.LoadBitmapResource(9131));
    EXPECT_FALSE(dib.LoadBitmapResource(9999)) << "a missing resource";
    EXPECT_EQ(dib.GetWidth(), 3) << "keeps the picture held so far";
    EXPECT_FALSE(dib.CreateFromBitmap(QImage())) << "a failed conversion";
    // A failed conversion drops what was held, unlike the failed load above.
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetWidth(), 0);
    melvaro::platform::ClearRegisteredBitmaps();
}
