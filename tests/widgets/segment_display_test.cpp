/*
 * Tests the seven-segment font helpers and the CSegmentDisplay readout built on them. The font
 * tests pin metrics derived from a height, the segment mask of each character, the line geometry
 * of a glyph, character positions along a string, padding, and number formatting, including
 * formats that are refused. The widget tests use a 58 × 18 readout and cover its starting values,
 * clamping to limits, the switch between whole and fraction mode, click and drag adjustment, and
 * the pixels it paints. They also check that its metrics are computed only once.
 */
#include "widgets/segment_display.h"
#include "widgets/segment_font.h"

#include <QTest>

#include <gtest/gtest.h>

using melvaro::CSegmentDisplay;
using melvaro::SegmentMetrics;

TEST(SegmentFont, MetricsFromTheHeight) {
    struct Case {
        int height, t, L;
    };
    // The pairs pin thickness and segment length for each widget height; even at height 2 both
    // stay at least 1.
    for (const Case& c : {Case{10, 1, 3}, Case{18, 1, 6}, Case{22, 1, 7}, Case{2, 1, 1},
                          Case{50, 3, 17}, Case{100, 6, 35}}) {
        const SegmentMetrics m = melvaro::SegmentMetricsForHeight(c.height);
        EXPECT_EQ(m.thickness, c.t) << c.height;
        EXPECT_EQ(m.length, c.L) << c.height;
    }
}

TEST(SegmentFont, CharacterCodes) {
    const char* digits = "0123456789-";
    // Each code is the segment mask for the character at the same index. Space and unknown
    // characters map to 0, which draws nothing.
    const std::uint8_t codes[] = {0xFC, 0x60, 0xDA, 0xF2, 0x66, 0xB6, 0xBE, 0xE0, 0xFE, 0xF6, 0x02};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(melvaro::SegmentCode(QLatin1Char(digits[i])), codes[i]) << digits[i];
    EXPECT_EQ(melvaro::SegmentCode(QLatin1Char(' ')), 0);
    EXPECT_EQ(melvaro::SegmentCode(QLatin1Char('A')), 0);
}

TEST(SegmentFont, LinesOfAnEightAndOfThePunctuation) {
    const SegmentMetrics m{2, 10}; // t = 2, L = 10, at x = 5
    const std::vector<QLine> eight = melvaro::CharacterLines(QLatin1Char('8'), 5, m);
    // With x = 5, t = 2 and L = 10, horizontals span x + 2t to x + L (9 to 15) at y = t, L + 3t
    // and 2L + 4t (2, 16, 28). Verticals stand at x + t and x + L + t (7 and 17), the upper ones
    // from 2t to L + 2t (4 to 14) and the lower ones from L + 4t to 2L + 3t (18 to 26).
    const std::vector<QLine> expected{
        {9, 2, 15, 2},    // top
        {17, 4, 17, 14},  // upper right
        {17, 18, 17, 26}, // lower right
        {9, 28, 15, 28},  // bottom
        {7, 18, 7, 26},   // lower left
        {7, 4, 7, 14},    // upper left
        {9, 16, 15, 16},  // middle
    };
    EXPECT_EQ(eight, expected);
    EXPECT_EQ(melvaro::CharacterLines(QLatin1Char('-'), 0, m),
              (std::vector<QLine>{{4, 16, 10, 16}}));
    // The decimal point and each dot of the colon are two-pixel dashes rather than full segments.
    EXPECT_EQ(melvaro::CharacterLines(QLatin1Char('.'), 0, m),
              (std::vector<QLine>{{4, 28, 5, 28}}));
    EXPECT_EQ(melvaro::CharacterLines(QLatin1Char(':'), 0, m),
              (std::vector<QLine>{{8, 10, 9, 10}, {8, 22, 9, 22}}));
    EXPECT_TRUE(melvaro::CharacterLines(QLatin1Char(' '), 0, m).empty());
}

TEST(SegmentFont, ColonSitsCloserThanDigits) {
    const SegmentMetrics m{2, 10}; // digit pitch L + 4t = 18
    // Digits step by the pitch 18, but the colon starts 12 after the digit before it and the next
    // digit starts 11 after the colon, so "12:34" ends at 59 rather than 72. A space and a minus
    // each take a full pitch.
    EXPECT_EQ(melvaro::CharacterPositions(QStringLiteral("12:34"), m),
              (std::vector<int>{0, 18, 30, 41, 59}));
    EXPECT_EQ(melvaro::CharacterPositions(QStringLiteral(" -5"), m), (std::vector<int>{0, 18, 36}));
}

TEST(SegmentFont, PaddingToAMinimumWidth) {
    EXPECT_EQ(melvaro::PadText(QStringLiteral("5"), 3), QStringLiteral("  5"));
    EXPECT_EQ(melvaro::PadText(QStringLiteral("1234"), 3), QStringLiteral("1234"));
    EXPECT_EQ(melvaro::PadText(QStringLiteral("5"), 0), QStringLiteral("5"));
    // Spaces are added only on the left, longer text is never cut, and padding stops at 40 spaces
    // however large the minimum.
    EXPECT_EQ(melvaro::PadText(QString(), 100).size(), 40) << "at most 40 spaces";
}

TEST(SegmentFont, FormatsOfThePanels) {
    struct Case {
        const char* format;
        double number;
        const char* text;
    };
    // %d truncates toward zero, so 7.9 gives 7 and -7.9 gives -7. Text around the single
    // conversion, %% included, is kept.
    for (const Case& c :
         {Case{"%.3d", 5, "005"}, Case{"%.3d", -5, "-005"}, Case{" %3d", -12, " -12"},
          Case{" %3d", 0, "   0"}, Case{" %3d", 12, "  12"}, Case{"%4d", -99, " -99"},
          Case{"%4d", 0, "   0"}, Case{"%.1f", -12.0, "-12.0"}, Case{"%.1f", 0.5, "0.5"},
          Case{"%3d %%", 99, " 99 %"}, Case{"%3d dB", -20, "-20 dB"}, Case{"%d", 7.9, "7"},
          Case{"%d", -7.9, "-7"}}) {
        EXPECT_EQ(melvaro::FormatNumber(QString::fromLatin1(c.format), c.number),
                  std::optional<QString>(QString::fromLatin1(c.text)))
            << c.format;
    }
}

TEST(SegmentFont, UnsafeFormatsAreRefused) {
    // A string, a pointer, a write-back, a star width, a second conversion, a lone % or hex output
    // each give nullopt instead of text.
    for (const char* format : {"%s", "%d %d", "%n", "%*d", "%p", "%", "%.3x"})
        EXPECT_EQ(melvaro::FormatNumber(QString::fromLatin1(format), 1), std::nullopt) << format;
}

namespace {

class ReadoutTest : public ::testing::Test {
protected:
    void SetUp() override { readout.resize(58, 18); }
    // Press and release at one point with no motion between, which the widget treats as a click.
    void Click(Qt::MouseButton button) { QTest::mouseClick(&readout, button, {}, QPoint(10, 9)); }
    CSegmentDisplay readout;
};

} // namespace

TEST_F(ReadoutTest, StartsWithTheDocumentedValues) {
    EXPECT_EQ(readout.GetText(), QStringLiteral("0"));
    EXPECT_EQ(readout.GetFormat(), QStringLiteral("%.3d"));
    EXPECT_FALSE(readout.IsFractionMode());
    EXPECT_EQ(readout.GetMinimum(), 0.0f);
    EXPECT_EQ(readout.GetMaximum(), 100.0f);
    EXPECT_EQ(readout.GetSegmentColour(), 0x64FF64u);
    EXPECT_EQ(readout.GetBackgroundColour(), 0u);
}

TEST_F(ReadoutTest, NumbersAreClampedToTheLimitsAndFormatted) {
    readout.SetNumber(5);
    EXPECT_EQ(readout.GetText(), QStringLiteral("005"));
    readout.SetLimits(-12, 12);
    readout.SetNumber(-5);
    EXPECT_EQ(readout.GetText(), QStringLiteral("-005"));
    readout.SetLimits(0, 100);
    // With limits 0 to 100, 150 is clamped to 100 before formatting; narrowing the limits
    // afterwards re-clamps the stored value from 100 to 50.
    readout.SetNumber(150);
    EXPECT_EQ(readout.GetText(), QStringLiteral("100"));
    readout.SetLimits(0, 50); // the value follows the new limits
    EXPECT_EQ(readout.GetValue(), 50.0f);
}

TEST_F(ReadoutTest, FormatDecidesTheFractionMode) {
    readout.SetFormat(QStringLiteral(" %3d"));
    EXPECT_FALSE(readout.IsFractionMode());
    readout.SetFormat(QStringLiteral("%.1f"));
    EXPECT_TRUE(readout.IsFractionMode());
    // Fraction mode turns on only when an f follows the first character of the format.
    readout.SetFormat(QStringLiteral("f%d")); // an f at the very start does not count
    EXPECT_FALSE(readout.IsFractionMode());
    readout.SetValueFloat(-11.5f, true, QStringLiteral("%.1f"));
    EXPECT_EQ(readout.GetText(), QStringLiteral("-11.5"));
    EXPECT_TRUE(readout.IsFractionMode());
    readout.SetLimits(-12, 12);
    EXPECT_FALSE(readout.IsFractionMode()) << "new limits go back to whole numbers";
    // The format is still %.1f, so the whole number 3 is shown as 3.0.
    readout.SetValueInt(3, false);
    EXPECT_EQ(readout.GetText(), QStringLiteral("3.0"))
        << "the number is passed as the format needs";
}

TEST_F(ReadoutTest, ClicksStepByOneUnitWithinTheLimits) {
    readout.SetLimits(0, 100);
    readout.SetNumber(12);
    EXPECT_EQ(readout.GetText(), QStringLiteral("012"));
    // The left button steps down by one and the right button steps up; at the minimum 0 a step
    // down leaves 000.
    Click(Qt::LeftButton);
    EXPECT_EQ(readout.GetText(), QStringLiteral("011"));
    Click(Qt::RightButton);
    Click(Qt::RightButton);
    EXPECT_EQ(readout.GetText(), QStringLiteral("013"));
    readout.SetNumber(0);
    Click(Qt::LeftButton);
    EXPECT_EQ(readout.GetText(), QStringLiteral("000"));
}

TEST_F(ReadoutTest, DraggingChangesByThePointersTravel) {
    readout.SetLimits(0, 100);
    readout.SetNumber(50);
    QTest::mousePress(&readout, Qt::LeftButton, {}, QPoint(10, 9));
    // A left drag adds one unit per pixel of horizontal travel from the press point: 10 to 17
    // gives 50 + 7 = 57, and back to 5 gives 50 − 5 = 45.
    QTest::mouseMove(&readout, QPoint(17, 9));
    EXPECT_EQ(readout.GetText(), QStringLiteral("057"));
    QTest::mouseMove(&readout, QPoint(5, 9));
    QTest::mouseRelease(&readout, Qt::LeftButton, {}, QPoint(5, 9));
    EXPECT_EQ(readout.GetText(), QStringLiteral("045")) << "a drag's release is no click";

    readout.SetLimits(0, 10);
    readout.SetNumber(1);
    readout.SetValueFloat(1.0f, true, QStringLiteral("%.2f")); // fraction mode, as the effect panel
    // In fraction mode a right drag moves in hundredths: 20 pixels from 10 to 30 add 0.20 to 1.0,
    // shown with %.2f as 1.20.
    QTest::mousePress(&readout, Qt::RightButton, {}, QPoint(10, 9));
    QTest::mouseMove(&readout, QPoint(30, 9));
    QTest::mouseRelease(&readout, Qt::RightButton, {}, QPoint(30, 9));
    EXPECT_EQ(readout.GetText(), QStringLiteral("1.20")) << "hundredths with the right button";
}

TEST_F(ReadoutTest, FixedReadoutTakesNoMouseChanges) {
    readout.SetNumber(12);
    readout.SetMouseAdjustable(false);
    Click(Qt::LeftButton);
    EXPECT_EQ(readout.GetText(), QStringLiteral("012"));
}

TEST_F(ReadoutTest, PaintsSegmentsInTheirColourOnTheBackground) {
    // Colours keep red in the low byte, so 0x00FFFF is red and green, which makes yellow.
    readout.SetDisplayColors(0x00FFFF, 0); // yellow on black, as the main panel
    readout.SetFormat(QStringLiteral(" %3d"));
    readout.SetLimits(-12, 12);
    readout.SetNumber(-8);
    ASSERT_EQ(readout.GetText(), QStringLiteral("  -8"));
    const QImage picture = readout.grab().toImage();
    EXPECT_TRUE(readout.MetricsValid());
    // The pitch is L + 4t = 10, so the characters of "  -8" start at x = 0, 10, 20 and 30, and
    // each probe adds an offset inside one character.
    const SegmentMetrics m = readout.Metrics(); // height 18: t = 1, L = 6, pitch 10
    ASSERT_EQ(m.thickness, 1);
    ASSERT_EQ(m.length, 6);
    const QRgb yellow = qRgb(255, 255, 0);
    const QRgb black = qRgb(0, 0, 0);
    // The minus sign, third character at x = 20: middle segment at y = L + 3t.
    EXPECT_EQ(picture.pixel(20 + 4, 9), yellow);
    EXPECT_EQ(picture.pixel(20 + 4, 1), black) << "a minus has no top segment";
    // The eight at x = 30: top (y = t), upper right (x + L + t), bottom (y = 2L + 4t).
    EXPECT_EQ(picture.pixel(30 + 4, 1), yellow);
    EXPECT_EQ(picture.pixel(30 + 7, 5), yellow);
    EXPECT_EQ(picture.pixel(30 + 4, 16), yellow);
    EXPECT_EQ(picture.pixel(2, 9), black) << "spaces draw nothing";
    EXPECT_EQ(picture.pixel(57, 17), black);

    readout.resize(58, 100);
    // After growing the widget, a second paint still reports length 6: the metrics come from the
    // first paint and are kept.
    readout.grab();
    EXPECT_EQ(readout.Metrics().length, 6) << "metrics are taken once";
}
