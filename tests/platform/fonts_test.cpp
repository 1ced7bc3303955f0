/*
 * Checks MakeFont, which turns a logical font of face, height, weight and styles into a QFont, and
 * DialogFont, which sizes a dialog's face from points.
 */
#include "platform/fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

TEST(Fonts, ProgramFacesMapToInstalledFonts) {
    struct Case {
        const char* face;
        const char* family;
    };
    // Each face maps to an installed family; QFontInfo reports the family actually resolved.
    for (const Case& c : {Case{"宋体", "WenQuanYi Zen Hei"}, Case{"Arial", "Liberation Sans"},
                          Case{"MS Sans Serif", "Liberation Sans"}}) {
        const QFont font = pf::MakeFont({QString::fromUtf8(c.face), 16});
        EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(c.family)) << c.face;
    }
}

TEST(Fonts, PositiveHeightIsTheCellNegativeTheCharacter) {
    for (int height : {11, 16, 24}) {
        const QFont cell = pf::MakeFont({QStringLiteral("宋体"), height});
        // A positive height is the whole cell, matched to within one pixel.
        EXPECT_NEAR(QFontMetrics(cell).height(), height, 1) << height;
        const QFont character = pf::MakeFont({QStringLiteral("Arial"), -height});
        // A negative height is taken as the pixel size exactly.
        EXPECT_EQ(character.pixelSize(), height);
    }
}

// The cell is measured on a copy of the face loaded near the size it will be
// drawn at; the size it gives is the one a face loaded at 100 pixels gives.
TEST(Fonts, CellHeightGivesTheSizeAMeasurementAtOneHundredPixelsGives) {
    for (const char* face : {"宋体", "Arial"}) {
        for (int weight : {400, 700, 900}) {
            for (bool antialiased : {false, true}) {
                for (int height : {9, 13, 16, 21, 30, 47, 64, 99}) {
                    pf::LogicalFont logical{QString::fromUtf8(face), height, weight};
                    logical.antialiased = antialiased;
                    const QFont font = pf::MakeFont(logical);
                    QFont at100 = font;
                    at100.setPixelSize(100);
                    // Scales the asked cell by the cell measured at 100 pixels; for a face 120
                    // pixels tall there, height 30 gives round(25.0) = 25.
                    const int expected = static_cast<int>(
                        std::lround(height * 100.0 / QFontMetricsF(at100).height()));
                    EXPECT_EQ(font.pixelSize(), expected)
                        << face << " " << weight << " " << antialiased << " " << height;
                }
            }
        }
    }
}

TEST(Fonts, WeightAndStylesAreKept) {
    pf::LogicalFont logical{QStringLiteral("Arial"), 16, 900, true, true, true, true};
    const QFont font = pf::MakeFont(logical);
    // Weight 900 becomes QFont::Black.
    EXPECT_EQ(font.weight(), QFont::Black);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
}

TEST(Fonts, DialogFontOfTwelvePointsIsSixteenPixels) {
    // 12 points give 16 pixels.
    EXPECT_EQ(pf::DialogFont(QStringLiteral("宋体"), 12).pixelSize(), 16);
}
