/*
 * Checks the resource layer: bitmaps by id with registered pictures taking precedence, cursors
 * with hot spots, icons, and strings from a table the program sets.
 */
#include "platform/resources.h"

#include <QPixmap>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

TEST(Resources, BitmapsComeFromTheResourcePathsAtTheirStoredSize) {
    const QImage indexed = pf::LoadBitmap(9001);
    ASSERT_FALSE(indexed.isNull());
    EXPECT_EQ(indexed.size(), QSize(5, 3));
    EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
    // Pixel (0, 0) is the top-left one, so rows are stored top first.
    EXPECT_EQ(indexed.pixel(0, 0), qRgb(255, 0, 0)) << "top row first";
    EXPECT_EQ(indexed.pixel(4, 2), qRgb(0, 0, 255));

    const QImage highColour = pf::LoadBitmap(9002);
    ASSERT_FALSE(highColour.isNull());
    EXPECT_EQ(highColour.size(), QSize(7, 4));
    // Five bits per channel widen by a shift, as the window system always did: 31 → 248.
    EXPECT_EQ(highColour.pixel(0, 0), qRgb(248, 248, 248));
    EXPECT_EQ(highColour.pixel(6, 3), qRgb(0, 248, 0));
}

TEST(Resources, MissingOrZeroIdsGiveNothing) {
    EXPECT_TRUE(pf::LoadBitmap(0).isNull());
    // Ids 132, 136 and 128 have no resource of the kind asked, and 0 names none.
    EXPECT_TRUE(pf::LoadBitmap(132).isNull());
    EXPECT_FALSE(pf::LoadCursor(136).has_value());
    EXPECT_TRUE(pf::LoadIcon(128).isNull());
    EXPECT_TRUE(pf::LoadIcon(5).isNull());
}

TEST(Resources, OnlyTheLowSixteenBitsOfAnIdCount) {
    // 0x10000 + 9001 loads the same 5 by 3 bitmap as 9001.
    EXPECT_EQ(pf::LoadBitmap(0x10000u + 9001).size(), QSize(5, 3));
    EXPECT_TRUE(pf::LoadBitmap(0x10000u).isNull()) << "low word 0 means no picture";
}

TEST(Resources, RegisteredPicturesTakePrecedenceUntilRemoved) {
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    pf::RegisterBitmap(9001, red);
    EXPECT_EQ(pf::LoadBitmap(9001).size(), QSize(3, 2));
    // Registering an empty image removes the registration, so the stored bitmap returns.
    pf::RegisterBitmap(9001, QImage());
    EXPECT_EQ(pf::LoadBitmap(9001).size(), QSize(5, 3));
    pf::RegisterBitmap(77, red);
    // Clearing removes every registered picture.
    pf::ClearRegisteredBitmaps();
    EXPECT_TRUE(pf::LoadBitmap(77).isNull());
}

TEST(Resources, HandCursorHasItsHotSpotOnTheFingertip) {
    const auto cursor = pf::LoadCursor(135);
    ASSERT_TRUE(cursor.has_value());
    // Hot spot (12, 1) on a 32 by 32 picture.
    EXPECT_EQ(cursor->hotSpot(), QPoint(12, 1));
    EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));
    // The packed picture gives the PNG file's pixels, alpha and all.
    const QImage png(QStringLiteral(MELVARO_PLATFORM_TEST_DATA "/cursors/135.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(cursor->pixmap().toImage(), QPixmap::fromImage(png).toImage());
    // The hand cursor is a bitmap cursor rather than a shape Qt draws.
    EXPECT_EQ(pf::HandCursor().shape(), Qt::BitmapCursor);
}

TEST(Resources, StringsByNumber) {
    static constexpr pf::StringEntry table[] = {
        {104, "Windows 通信端口初始化失败。"},
        {57344, "Melvaro"},
        {57345, "就绪"},
    };
    pf::SetStringTable(table);
    // Strings are found by number in the table last set.
    EXPECT_EQ(pf::LoadString(104), QStringLiteral("Windows 通信端口初始化失败。"));
    EXPECT_EQ(pf::LoadString(57345), QStringLiteral("就绪"));
    EXPECT_TRUE(pf::LoadString(105).isEmpty());
    // Setting an empty table leaves every number without a string.
    pf::SetStringTable({});
    EXPECT_TRUE(pf::LoadString(104).isEmpty());
}
