/*
 * Tests CFontLabel through its getters and through pictures grabbed from the widget: the starting
 * values, how style flags combine across calls, which colour fills the background, where text
 * lands for each alignment, and that text is drawn literally and wraps. Each pixel check counts
 * exact matches of the text colour, so each picture test first sets a solid background of another
 * colour.
 */
#include "widgets/font_label.h"

#include <gtest/gtest.h>

using melvaro::CFontLabel;

namespace {

// Pixels of the text colour in a picture.
int InkPixels(const QImage& picture, QRgb ink, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += picture.pixel(x, y) == ink ? 1 : 0;
    return count;
}

} // namespace

TEST(FontLabel, StartsAsTheDocumentedLabel) {
    CFontLabel label;
    EXPECT_EQ(label.GetFaceName(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(label.GetFontHeight(), 8);
    EXPECT_EQ(label.GetTextColour(), 0u);
    EXPECT_EQ(label.GetAlignment(), CFontLabel::Alignment::Left);
    EXPECT_FALSE(label.HasBackground());
    EXPECT_TRUE(label.Notifies());
}

TEST(FontLabel, StyleAttributesOnlyEverSwitchOnAlignmentIsReplaced) {
    CFontLabel label;
    label.SetFontAttributes(QStringLiteral("宋体"), 16, 0x00FF00, 0x21); // bold, centred
    EXPECT_TRUE(label.IsBold());
    EXPECT_EQ(label.GetAlignment(), CFontLabel::Alignment::Centred);
    // This call's flags differ, yet IsBold stays true while the alignment is replaced: style
    // attributes only accumulate, and alignment is recomputed from each call's flags. When flags
    // ask for both right and centred, centred is chosen.
    label.SetFontAttributes(QStringLiteral("宋体"), 16, 0xC0C0C0, 0x40);
    EXPECT_TRUE(label.IsBold()) << "bold stays";
    EXPECT_EQ(label.GetAlignment(), CFontLabel::Alignment::Left);
    EXPECT_EQ(label.CurrentFont().weight(), QFont::Black);
    label.SetStyleFlags(0x80 | 0x02);
    EXPECT_EQ(label.GetAlignment(), CFontLabel::Alignment::Right);
    EXPECT_TRUE(label.IsItalic());
    label.SetStyleFlags(0xA0);
    EXPECT_EQ(label.GetAlignment(), CFontLabel::Alignment::Centred) << "centred wins over right";
}

TEST(FontLabel, BackgroundIsTheChosenColourElseTheButtonFace) {
    CFontLabel label;
    label.resize(100, 20);
    EXPECT_EQ(label.grab().toImage().pixel(98, 18), label.palette().color(QPalette::Button).rgb());
    // Colours are packed with red in the low byte, so 0x181810 is red 16, green 24, blue 24. Pixel
    // (98, 18) lies near the corner, away from any text.
    label.SetBkColor(0x181810); // RGB(16, 24, 24)
    EXPECT_EQ(label.grab().toImage().pixel(98, 18), qRgb(16, 24, 24));
}

TEST(FontLabel, TextSitsAtItsAlignmentInItsColour) {
    CFontLabel label;
    label.resize(200, 20);
    label.SetBkColor(0);
    label.SetFontAttributes(QStringLiteral("宋体"), 16, 0x00FF00, 0x41);
    label.setText(QStringLiteral("联机"));
    const QRgb green = qRgb(0, 255, 0);
    QImage picture = label.grab().toImage();
    EXPECT_GT(InkPixels(picture, green, QRect(0, 0, 40, 20)), 0);
    EXPECT_EQ(InkPixels(picture, green, QRect(100, 0, 100, 20)), 0);
    // After the switch to right alignment, the same text must leave the left half empty and put
    // its ink in the last 40 columns.
    label.SetStyleFlags(0x80);
    label.update();
    picture = label.grab().toImage();
    EXPECT_EQ(InkPixels(picture, green, QRect(0, 0, 100, 20)), 0);
    EXPECT_GT(InkPixels(picture, green, QRect(160, 0, 40, 20)), 0);
}

TEST(FontLabel, AmpersandIsDrawnAndLongTextWraps) {
    CFontLabel label;
    label.resize(60, 60);
    label.SetBkColor(0xFFFFFF);
    label.SetFontAttributes(QStringLiteral("Arial"), 16, 0, 0);
    label.setText(QStringLiteral("&"));
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_GT(InkPixels(label.grab().toImage(), black, QRect(0, 0, 60, 20)), 0)
        << "no mnemonic prefix";
    // At 60 pixels wide the test expects these words to wrap, so ink in the band y = 20 to 39
    // shows the second line.
    label.setText(QStringLiteral("word word word word"));
    EXPECT_GT(InkPixels(label.grab().toImage(), black, QRect(0, 20, 60, 20)), 0) << "a second line";
}
