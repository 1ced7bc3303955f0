#include "platform/fonts.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;

TEST(Fonts, ProgramFacesMapToInstalledFonts) {
    struct Case {
        const char* face;
        const char* family;
    };
    for (const Case& c : {Case{"宋体", "WenQuanYi Zen Hei"}, Case{"Arial", "Liberation Sans"},
                          Case{"MS Sans Serif", "Liberation Sans"}}) {
        const QFont font = pf::MakeFont({QString::fromUtf8(c.face), 16});
        EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(c.family)) << c.face;
    }
}

TEST(Fonts, PositiveHeightIsTheCellNegativeTheCharacter) {
    for (int height : {11, 16, 24}) {
        const QFont cell = pf::MakeFont({QStringLiteral("宋体"), height});
        EXPECT_NEAR(QFontMetrics(cell).height(), height, 1) << height;
        const QFont character = pf::MakeFont({QStringLiteral("Arial"), -height});
        EXPECT_EQ(character.pixelSize(), height);
    }
}

TEST(Fonts, WeightAndStylesAreKept) {
    pf::LogicalFont logical{QStringLiteral("Arial"), 16, 900, true, true, true, true};
    const QFont font = pf::MakeFont(logical);
    EXPECT_EQ(font.weight(), QFont::Black);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
}

TEST(Fonts, DialogFontOfTwelvePointsIsSixteenPixels) {
    EXPECT_EQ(pf::DialogFont(QStringLiteral("宋体"), 12).pixelSize(), 16);
}
