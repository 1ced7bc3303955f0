#include "widgets/fader_geometry.h"

#include <gtest/gtest.h>

using melvaro::FaderAxis;
using melvaro::FaderClampPixel;
using melvaro::FaderPixelToValue;
using melvaro::FaderValueToPixel;

namespace {
// Vertical faders of the panels: track height, thumb height, top and bottom margins, range.
constexpr FaderAxis kMicTone{114, 16, 0, 0, 0, 24};      // tracks 140, thumb 137
constexpr FaderAxis kOutput{170, 25, 2, 2, 0, 80};       // track 133, thumb 134 (odd)
constexpr FaderAxis kEffectVolume{124, 16, 3, 4, 0, 99}; // track 142
constexpr FaderAxis kFeedback{89, 16, 5, 2, 0, 5};       // track 143
} // namespace

TEST(FaderGeometry, WorkedExampleOfTheMicrophoneToneFader) {
    EXPECT_EQ(FaderValueToPixel(kMicTone, 0), 8);
    EXPECT_EQ(FaderValueToPixel(kMicTone, 24), 106);
    EXPECT_EQ(FaderValueToPixel(kMicTone, 12), 57); // trunc(12/24 × 98) + 8
    EXPECT_EQ(FaderPixelToValue(kMicTone, 57), 12); // trunc(49/98 × 24)
}

TEST(FaderGeometry, ValuesTruncateTowardZeroBothWays) {
    struct Case {
        FaderAxis axis;
        int value;
        int pixel;
    };
    // travel 141 over 80 steps: value 1 → trunc(1.7625) = 1 → 2 + 1 + 12.
    for (const Case& c : {Case{kOutput, 1, 15}, Case{kOutput, 79, 153}, Case{kOutput, 80, 155},
                          Case{kEffectVolume, 50, 3 + 51 + 8}, Case{kFeedback, 3, 5 + 39 + 8}}) {
        EXPECT_EQ(FaderValueToPixel(c.axis, c.value), c.pixel) << c.value;
    }
    // A pixel just short of the next value's pixel still gives the lower value.
    EXPECT_EQ(FaderPixelToValue(kOutput, 16), 1);
    EXPECT_EQ(FaderPixelToValue(kOutput, 18), 2);
    // Both directions truncate, so a value's own pixel can read one less: value 2
    // sits at pixel 17 (trunc(3.525) = 3), and pixel 17 reads trunc(1.70) = 1.
    EXPECT_EQ(FaderValueToPixel(kOutput, 2), 17);
    EXPECT_EQ(FaderPixelToValue(kOutput, 17), 1);
    // Left of the travel the quotient is negative and truncates toward zero, not down.
    EXPECT_EQ(FaderPixelToValue(kMicTone, 7), 0);
    EXPECT_EQ(FaderPixelToValue(kMicTone, 3), -1);
}

TEST(FaderGeometry, TheTravelReadsEveryValueInOrder) {
    for (const FaderAxis& axis : {kMicTone, kOutput, kEffectVolume, kFeedback}) {
        const int first = FaderClampPixel(axis, -1000);
        const int last = FaderClampPixel(axis, 1000);
        int previous = FaderPixelToValue(axis, first);
        EXPECT_EQ(previous, axis.minimum);
        for (int p = first + 1; p <= last; ++p) {
            const int v = FaderPixelToValue(axis, p);
            EXPECT_TRUE(v == previous || v == previous + 1) << "pixel " << p;
            previous = v;
        }
        EXPECT_EQ(previous, axis.maximum);
    }
}

TEST(FaderGeometry, DraggedPixelStaysOnTheTravelAndTheOddThumbEndsOneBeyond) {
    EXPECT_EQ(FaderClampPixel(kMicTone, -40), 8);
    EXPECT_EQ(FaderClampPixel(kMicTone, 500), 106);
    EXPECT_EQ(FaderClampPixel(kOutput, -40), 14);
    EXPECT_EQ(FaderClampPixel(kOutput, 500), 156);
    EXPECT_EQ(FaderValueToPixel(kOutput, 80), 155);
    EXPECT_EQ(FaderPixelToValue(kOutput, 156), 80) << "the extra pixel still reads as the maximum";
}

TEST(FaderGeometry, DegenerateTracksDoNotDivideByZero) {
    const FaderAxis emptyRange{114, 16, 0, 0, 5, 5};
    EXPECT_EQ(FaderValueToPixel(emptyRange, 5), 8);
    EXPECT_EQ(FaderPixelToValue(emptyRange, 60), 5);
    const FaderAxis noTravel{16, 16, 0, 0, 0, 10};
    EXPECT_EQ(FaderPixelToValue(noTravel, 8), 0);
    EXPECT_EQ(FaderClampPixel(noTravel, 100), 8);
    const FaderAxis reversed{114, 16, 0, 0, 24, 0};
    EXPECT_EQ(FaderValueToPixel(reversed, 24), 8);
    EXPECT_EQ(FaderValueToPixel(reversed, 0), 106);
}
