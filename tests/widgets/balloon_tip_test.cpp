/*
 * Tests a balloon tip in two parts. Pure helpers turn a text size into a shape, a window region
 * and a picture. A CBalloonTip widget, whose timers run on a fake clock, appears 100 ms after
 * ShowTip and then checks the pointer every 500 ms. The shape tests trace one text size, 40×13,
 * through the geometry. The widget tests advance the clock and relay mouse events to check when
 * the tip shows, hides and restarts.
 */
#include "platform/fake_clock.h"
#include "platform/fonts.h"
#include "widgets/balloon_tip.h"

#include <QCursor>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;
using melvaro::BalloonShape;
using melvaro::CBalloonTip;

// Body: 40+24=64 wide, 13+20=33 high. The window adds a 25 px tail, giving 58. The tip is at
// (64−12, 58−10) = (52, 48), and the tail runs from y=23, 10 px above the body's bottom, over 25
// px in each direction. TopLeftFor(500,400) = (448,352), which puts the tip on the point.
TEST(BalloonShape, BodyAroundTheTextAndATwentyFivePixelTail) {
    const BalloonShape shape = melvaro::BalloonShapeForText(QSize(40, 13));
    EXPECT_EQ(shape.bodyWidth, 64);
    EXPECT_EQ(shape.bodyHeight, 33);
    EXPECT_EQ(shape.WindowSize(), QSize(64, 58));
    EXPECT_EQ(shape.TailTip(), QPoint(52, 48));
    EXPECT_EQ(shape.Tail(), QPolygon({QPoint(52, 23), QPoint(52, 48), QPoint(27, 23)}));
    EXPECT_EQ(shape.TopLeftFor(QPoint(500, 400)), QPoint(500 - 64 + 12, 400 - 58 + 10));
}

TEST(BalloonShape, RegionIsTheRoundedBodyAndTheTail) {
    const BalloonShape shape = melvaro::BalloonShapeForText(QSize(40, 13));
    const QRegion region = melvaro::BalloonRegion(shape);
    EXPECT_TRUE(region.contains(QPoint(32, 16))) << "body";
    EXPECT_FALSE(region.contains(QPoint(0, 0))) << "rounded corner";
    EXPECT_TRUE(region.contains(QPoint(10, 0))) << "top edge past the corner";
    // The tail's slanted edge runs from (27,23) to (52,48), so at y=40 it covers x from 44 to 52:
    // 50 is inside, 10 and 60 outside.
    EXPECT_TRUE(region.contains(QPoint(50, 40))) << "tail";
    EXPECT_FALSE(region.contains(QPoint(10, 40))) << "beside the tail";
    EXPECT_FALSE(region.contains(QPoint(60, 40)));
}

TEST(BalloonShape, PaleYellowWithABlackFrame) {
    const BalloonShape shape = melvaro::BalloonShapeForText(QSize(40, 13));
    const QImage picture = melvaro::BalloonPicture(shape);
    // The body is pale yellow, its top row is the black frame, and pixels outside the region are
    // fully transparent: a cut-off corner and a point beside the tail.
    EXPECT_EQ(picture.pixel(32, 16), qRgb(255, 255, 128)) << "COLORREF 0x80FFFF";
    EXPECT_EQ(picture.pixel(32, 0), qRgb(0, 0, 0)) << "top edge";
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "outside";
    EXPECT_EQ(qAlpha(picture.pixel(10, 50)), 0);
}

TEST(BalloonShape, TwoLinesMakeTheBalloonTwoLinesHigh) {
    const QFont font = pf::DefaultGuiFont();
    const QSize one = melvaro::MeasureBalloonText(font, QStringLiteral(" 99 %"));
    const QSize two = melvaro::MeasureBalloonText(font, QStringLiteral(" 99 %\n-20 dB"));
    EXPECT_GT(one.width(), 0);
    // Two lines measure twice one line's height within 2 px, while the tail under the body stays
    // 25 px.
    EXPECT_NEAR(two.height(), 2 * one.height(), 2);
    EXPECT_EQ(melvaro::BalloonShapeForText(two).WindowSize().height() -
                  melvaro::BalloonShapeForText(two).bodyHeight,
              25);
}

namespace {

class BalloonTest : public ::testing::Test {
protected:
    // The cursor is placed on the anchor so that a ShowTip with no point anchors there.
    void SetUp() override {
        owner.resize(200, 200);
        tip.CreateTip(&owner);
        QCursor::setPos(anchor);
    }
    void Relay(QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::NoButton) {
        // The global position is the one under test, and the local point is fixed. The same button
        // fills both the button and the held buttons.
        QMouseEvent event(type, QPointF(10, 10), QPointF(global), button, button, Qt::NoModifier);
        tip.RelayMessage(&event);
    }

    // Declared first, so it is built before the widgets and outlives them.
    pf::FakeClock clock;
    QWidget owner;
    CBalloonTip tip;
    const QPoint anchor{400, 300};
};

} // namespace

TEST_F(BalloonTest, AppearsAfterTheDelayWithTheTailOnThePointer) {
    tip.ShowTip(QStringLiteral(" 99 %"));
    EXPECT_EQ(tip.GetAnchor(), anchor);
    EXPECT_FALSE(tip.isVisible());
    // Still hidden at 99 ms and shown at exactly 100 ms. The show timer has then stopped, and the
    // watch timer runs every 500 ms.
    clock.Advance(99);
    EXPECT_FALSE(tip.isVisible());
    clock.Advance(1);
    ASSERT_TRUE(tip.isVisible());
    const BalloonShape shape = tip.Shape();
    EXPECT_EQ(tip.geometry(), QRect(shape.TopLeftFor(anchor), shape.WindowSize()));
    EXPECT_EQ(tip.mapToGlobal(shape.TailTip()), anchor);
    EXPECT_FALSE(tip.Timers().IsRunning(CBalloonTip::kShowTimer));
    EXPECT_EQ(tip.Timers().Interval(CBalloonTip::kWatchTimer), 500);
}

TEST_F(BalloonTest, AGivenPointIsTheAnchor) {
    tip.ShowTip(QStringLiteral("-20 dB"), QPoint(50, 60));
    clock.Advance(100);
    EXPECT_EQ(tip.mapToGlobal(tip.Shape().TailTip()), QPoint(50, 60));
}

TEST_F(BalloonTest, MovingOnePixelOrPressingAButtonHidesIt) {
    tip.ShowTip(QStringLiteral("1"));
    clock.Advance(100);
    Relay(QEvent::MouseMove, anchor);
    EXPECT_TRUE(tip.isVisible()) << "no move";
    // A move of a single pixel hides the tip, and so does each of the three buttons.
    Relay(QEvent::MouseMove, anchor + QPoint(1, 0));
    EXPECT_FALSE(tip.isVisible());

    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        tip.ShowTip(QStringLiteral("1"));
        clock.Advance(100);
        ASSERT_TRUE(tip.isVisible());
        Relay(QEvent::MouseButtonPress, anchor, button);
        EXPECT_FALSE(tip.isVisible()) << button;
    }
}

TEST_F(BalloonTest, WatchTimerHidesItOnceThePointerHasLeft) {
    tip.ShowTip(QStringLiteral("1"));
    clock.Advance(100);
    clock.Advance(500);
    EXPECT_TRUE(tip.isVisible()) << "pointer still on the anchor";
    // The next watch tick finds the pointer 30 px from the anchor, hides the tip and stops the
    // watch timer.
    QCursor::setPos(anchor + QPoint(30, 0));
    clock.Advance(500);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_FALSE(tip.Timers().IsRunning(CBalloonTip::kWatchTimer));
}

TEST_F(BalloonTest, HidingDoesNotCancelAPendingTip) {
    tip.ShowTip(QStringLiteral("1"));
    clock.Advance(50);
    // A press while the tip is still hidden does not cancel it; the delay still ends at 100 ms.
    Relay(QEvent::MouseButtonPress, anchor, Qt::LeftButton);
    clock.Advance(50);
    EXPECT_TRUE(tip.isVisible()) << "the delay still runs out at its anchor";
}

TEST_F(BalloonTest, ANewRequestRestartsTheWait) {
    tip.ShowTip(QStringLiteral("1"));
    clock.Advance(80);
    // The second request restarts the 100 ms wait, so the tip is still hidden at 160 ms, shows at
    // 180 ms, and carries the new text.
    tip.ShowTip(QStringLiteral("2"), QPoint(10, 100));
    clock.Advance(80);
    EXPECT_FALSE(tip.isVisible());
    clock.Advance(20);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.GetText(), QStringLiteral("2"));
}

TEST_F(BalloonTest, PaintsTheBalloonWithItsText) {
    tip.ShowTip(QStringLiteral("88"));
    clock.Advance(100);
    const QImage picture = tip.grab().toImage();
    const BalloonShape shape = tip.Shape();
    // 4 px inside the body's right edge, at half height, is background. The scan then looks for a
    // dark pixel (grey below 100) inside margins of 10 and 12 px, which can only come from the
    // text.
    EXPECT_EQ(picture.pixel(shape.bodyWidth - 4, shape.bodyHeight / 2), qRgb(255, 255, 128));
    bool ink = false;
    for (int y = 10; y < shape.bodyHeight - 10; ++y)
        for (int x = 12; x < shape.bodyWidth - 12; ++x)
            ink = ink || qGray(picture.pixel(x, y)) < 100;
    EXPECT_TRUE(ink) << "text drawn in black";
}
