/*
 * Checks CFaderCtrl, a picture-drawn slider, through the messages it posts to its parent and the
 * pixels it draws. The fixture registers plain-colour pictures under ids and sets up a vertical 0
 * to 24 fader on a MessageRecorder panel, so a pixel tells which picture it came from. Dragging
 * posts tracking messages and then a changed one on release, keys and the wheel post changed ones,
 * and pointer moves outside a drag post hover. Most tests drop hover with Without where its timing
 * is not the point, and TearDown clears the registry so no picture reaches the next test.
 */
#include "tests/platform/message_recorder.h"

#include "platform/raster.h"
#include "platform/resources.h"
#include "widgets/fader_ctrl.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;
using melvaro::CFaderCtrl;
using pf::WindowMessage;
using Messages = std::vector<WindowMessage>;

namespace {

// Stand-in pictures of the panels' sizes in plain colours, so that a pixel tells
// which picture it came from.
constexpr unsigned kTrack = 9140;       // 30 x 114, the microphone tone track
constexpr unsigned kActiveTrack = 9141; // same size, another colour
constexpr unsigned kThumb = 9137;       // 24 x 16
constexpr unsigned kKeyedThumb = 9138;  // 24 x 16 with magenta corners
constexpr unsigned kOutputTrack = 9133; // 51 x 170
constexpr unsigned kOutputThumb = 9134; // 46 x 25: odd along the axis

const QRgb kTrackColour = qRgb(0x30, 0x60, 0x90);
const QRgb kActiveColour = qRgb(0xE0, 0x70, 0x10);
const QRgb kThumbColour = qRgb(0xC0, 0xB0, 0xA0);

QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

constexpr int kId = 1015;

WindowMessage Tracking(int v) {
    // Each message carries the fader's id and, for tracking and changed, the value.
    return {pf::WM_FADER_TRACKING, kId, v};
}
WindowMessage Changed(int v) {
    return {pf::WM_FADER_CHANGED, kId, v};
}
WindowMessage Hover() {
    return {pf::WM_FADER_HOVER, kId, 0};
}

Messages Without(Messages messages, std::uint32_t dropped) {
    // The remaining messages keep their order.
    std::erase_if(messages, [dropped](const WindowMessage& m) { return m.message == dropped; });
    return messages;
}

class FaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf::RegisterBitmap(kTrack, Filled(30, 114, kTrackColour));
        pf::RegisterBitmap(kActiveTrack, Filled(30, 114, kActiveColour));
        pf::RegisterBitmap(kThumb, Filled(24, 16, kThumbColour));
        QImage keyed = Filled(24, 16, kThumbColour);
        for (QPoint corner : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 15), QPoint(23, 15)})
            keyed.setPixel(corner, qRgb(255, 0, 255));
        pf::RegisterBitmap(kKeyedThumb, keyed);
        pf::RegisterBitmap(kOutputTrack, Filled(51, 170, kTrackColour));
        pf::RegisterBitmap(kOutputThumb, Filled(46, 25, kThumbColour));

        panel.resize(300, 300);
        fader = new CFaderCtrl(&panel);
        pf::SetControlId(fader, kId);
        fader->move(10, 10);
        // Set up as the panel sets up its microphone tone faders.
        fader->SetRange(0, 24, false);
        EXPECT_TRUE(fader->SetTrackImages(kTrack, 0, false, pf::kPickPixelColour, 0, 0));
        EXPECT_TRUE(fader->SetThumbImages(kThumb, 0, false, pf::kPickPixelColour, 0, 0));
        fader->SetMargins(3, 0, 5, 0);
        fader->SetVertical(true);
        fader->SetPos(12);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // This drops whatever setting up posted, so each test starts with an empty recorder.
        panel.Take();
    }
    void TearDown() override { pf::ClearRegisteredBitmaps(); }

    void SetUpOutputFader() {
        fader->SetRange(0, 80, false);
        fader->SetTrackImages(kOutputTrack, 0, false, pf::kPickPixelColour, 0, 0);
        fader->SetThumbImages(kOutputThumb, 0, false, pf::kPickPixelColour, 0, 0);
        fader->SetMargins(2, 2, 5, 2);
        fader->SetPos(40);
    }

    // Points along the vertical axis, in the middle of the track.
    QPoint At(int y) const { return {15, y}; }
    void Press(int y) { QTest::mousePress(fader, Qt::LeftButton, {}, At(y)); }
    void Move(int y) { QTest::mouseMove(fader, At(y)); }
    void Release(int y) { QTest::mouseRelease(fader, Qt::LeftButton, {}, At(y)); }
    void Wheel(int delta) {
        // This builds a vertical wheel step of the given size over the track and sends it straight
        // to the fader.
        QWheelEvent event(QPointF(At(50)), QPointF(fader->mapToGlobal(At(50))), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(fader, &event);
    }
    QRgb PixelOnScreen(int x, int y) { return fader->grab().toImage().pixel(x, y); }

    MessageRecorder panel;
    CFaderCtrl* fader = nullptr;
};

} // namespace

TEST_F(FaderTest, StartsWithTheDocumentedValues) {
    CFaderCtrl fresh;
    EXPECT_EQ(fresh.GetRangeMin(), 0);
    EXPECT_EQ(fresh.GetRangeMax(), 100);
    EXPECT_EQ(fresh.GetPos(), 0);
    EXPECT_EQ(fresh.GetPageStep(), 20);
    EXPECT_FALSE(fresh.IsVertical());
    EXPECT_TRUE(fresh.IsSwitchedOn());
    EXPECT_TRUE(fresh.ClientRect().isEmpty());
}

TEST_F(FaderTest, TrackPictureSizesTheControlAndPlacesTheThumb) {
    // The control takes the size of its track picture, 30 by 114.
    EXPECT_EQ(fader->size(), QSize(30, 114));
    EXPECT_EQ(fader->pos(), QPoint(10, 10)) << "resizing keeps the place";
    // A 16-pixel thumb leaves 98 pixels of travel, with centres from 8 to 106. So value 12 sits at
    // 8 + 12 × 98 / 24 = 57.
    EXPECT_EQ(fader->ThumbPixel(), 57);
    EXPECT_EQ(PixelOnScreen(10, 57), kThumbColour);
    EXPECT_EQ(PixelOnScreen(10, 48), kTrackColour) << "thumb spans 49..64";
    EXPECT_EQ(PixelOnScreen(10, 65), kTrackColour);
    // The thumb's left edge is 3 in, so the thumb covers columns 3 to 26.
    EXPECT_EQ(PixelOnScreen(2, 57), kTrackColour) << "left margin 3";
    EXPECT_EQ(PixelOnScreen(26, 57), kThumbColour);
    EXPECT_EQ(PixelOnScreen(27, 57), kTrackColour);
}

TEST_F(FaderTest, ClickOnTheThumbKeepsItClickBesideJumpsToThePointer) {
    Press(62); // 5 pixels below the centre: on the thumb
    Release(62);
    // A click on the thumb moves nothing, yet the value is still reported on release.
    EXPECT_EQ(Without(panel.Take(), pf::WM_FADER_HOVER), (Messages{Changed(12)}));

    Press(90); // beside: the centre jumps to 90, trunc(82/98 × 24) = 20
    EXPECT_EQ(fader->GetPos(), 20);
    EXPECT_EQ(Without(panel.Take(), pf::WM_FADER_HOVER), (Messages{Tracking(20)}));
    Release(90);
    EXPECT_EQ(Without(panel.Take(), pf::WM_FADER_HOVER), (Messages{Changed(20)}));
    // Either check passes, because focusWidget names the fader even when the window is not active.
    EXPECT_TRUE(fader->hasFocus() || panel.focusWidget() == fader) << "a click takes the focus";
}

TEST_F(FaderTest, DraggingKeepsTheGripAndReportsEveryNewPixel) {
    Press(60); // grip 3 below the centre
    Move(60);  // centre 57 is the pixel of 12: nothing
    Move(72);  // centre to 69: trunc(61/98 × 24) = 14
    Move(73);  // 70: trunc(62/98 × 24) = 15
    // Value 15 sits at pixel 69, not 70, so the same pointer position reports again.
    Move(73);
    Release(73);
    EXPECT_EQ(Without(panel.Take(), pf::WM_FADER_HOVER),
              (Messages{Tracking(14), Tracking(15), Tracking(15), Changed(15)}));
}

TEST_F(FaderTest, DraggingBeyondTheEndsStopsAtTheTravel) {
    Press(57);
    // Above the top the centre stops at 8, which is value 0, and the second move finds the same
    // pixel and posts nothing.
    Move(-40);
    Move(-60);
    // Below the bottom the centre stops at 106, which is value 24, and that is reported only once.
    Move(300);
    Move(320);
    Release(320);
    EXPECT_EQ(Without(panel.Take(), pf::WM_FADER_HOVER),
              (Messages{Tracking(0), Tracking(24), Changed(24)}));
}

TEST_F(FaderTest, OddThumbRepeatsTheMaximumAtTheBottomEnd) {
    SetUpOutputFader();
    panel.Take();
    const int centre = fader->ThumbPixel();
    Press(centre);
    Move(-100);
    Move(-120); // top end: the pixel of the minimum, nothing more
    Move(400);  // bottom end: pixel 156, one beyond the maximum's 155
    // Each further move again asks for pixel 156 while the thumb is drawn at 155, so 80 is
    // reported once per move.
    Move(420);
    Move(440);
    Release(440);
    EXPECT_EQ(Without(panel.Take(), pf::WM_FADER_HOVER),
              (Messages{Tracking(0), Tracking(80), Tracking(80), Tracking(80), Changed(80)}));
}

TEST_F(FaderTest, KeysStepTheValueAndAlwaysReport) {
    struct Case {
        int start;
        Qt::Key key;
        int expected;
    };
    // The page step is 20, the default shown in the first test, and results are clamped: 5 − 20
    // ends at 0, 2 + 20 gives 22, and 20 + 20 ends at 24. Keys that change nothing, Up at 0 and
    // End at 24, still post a changed message.
    const Case cases[] = {
        // On a vertical fader Right goes up with Up, Left down with Down.
        {12, Qt::Key_Up, 11},   {12, Qt::Key_Right, 11},   {12, Qt::Key_Down, 13},
        {12, Qt::Key_Left, 13}, {12, Qt::Key_Home, 0},     {12, Qt::Key_End, 24},
        {5, Qt::Key_PageUp, 0}, {2, Qt::Key_PageDown, 22}, {20, Qt::Key_PageDown, 24},
        {0, Qt::Key_Up, 0},     {24, Qt::Key_End, 24},
    };
    for (const Case& c : cases) {
        fader->SetPos(c.start);
        QTest::keyClick(fader, c.key);
        EXPECT_EQ(panel.Take(), (Messages{Changed(c.expected)})) << c.start << " key " << c.key;
    }
    fader->SetPos(12);
    // A and Return are not fader keys.
    QTest::keyClick(fader, Qt::Key_A);
    QTest::keyClick(fader, Qt::Key_Return);
    EXPECT_TRUE(panel.Take().empty()) << "other keys change nothing";
    EXPECT_EQ(fader->GetPos(), 12);

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(fader, &esc);
    EXPECT_FALSE(esc.isAccepted()) << "Esc goes on to the dialog";
    EXPECT_TRUE(panel.Take().empty());
}

TEST_F(FaderTest, WheelMovesOneStepPerMessageWhateverItsSize) {
    Wheel(-120); // toward the user: down the fader
    Wheel(-360);
    Wheel(120);
    Wheel(0);
    // Each message moves the value one step whatever its size: −120 and −360 each add 1, and 120
    // takes 1 away. A zero delta also counts as upward, taking 13 back to 12.
    EXPECT_EQ(panel.Take(), (Messages{Changed(13), Changed(14), Changed(13), Changed(12)}));
    fader->SetPos(24);
    Wheel(-120);
    // At the maximum a step down still posts a message, with the value unchanged.
    EXPECT_EQ(panel.Take(), (Messages{Changed(24)}));
}

TEST_F(FaderTest, SwitchedOffFaderOnlyReportsHovering) {
    fader->SetEnabled(false);
    Press(90);
    Release(90);
    QTest::keyClick(fader, Qt::Key_Home);
    Wheel(-120);
    EXPECT_EQ(fader->GetPos(), 12);
    // The press, the key and the wheel are all ignored while the fader is switched off.
    EXPECT_TRUE(Without(panel.Take(), pf::WM_FADER_HOVER).empty());

    QTest::mouseMove(fader, At(30));
    EXPECT_EQ(panel.Take(), (Messages{Hover()}));
    EXPECT_FALSE(fader->testAttribute(Qt::WA_SetCursor)) << "the pointer stays as it was";
    fader->SetEnabled(true);
    // Switching the fader back on sets the hand cursor.
    EXPECT_EQ(fader->cursor().shape(), pf::HandCursor().shape());
}

TEST_F(FaderTest, SwitchingOffDuringADragEndsIt) {
    Press(57);
    Move(80);
    EXPECT_TRUE(fader->IsDragging());
    fader->SetEnabled(false);
    EXPECT_FALSE(fader->IsDragging());
    Release(80);
    const Messages messages = Without(panel.Take(), pf::WM_FADER_HOVER);
    ASSERT_EQ(messages.size(), 1u);
    // Only the tracking from the move to 80 is left, because the release after switching off posts
    // no changed message.
    EXPECT_EQ(messages[0].message, pf::WM_FADER_TRACKING) << "the release posts nothing";
}

TEST_F(FaderTest, HoveringIsReportedOnlyWithoutADrag) {
    QTest::mouseMove(fader, At(20));
    QTest::mouseMove(fader, At(21));
    EXPECT_EQ(panel.Take(), (Messages{Hover(), Hover()}));
    Press(57);
    Move(58);
    // During the drag no hover message is posted, only tracking.
    EXPECT_TRUE(Without(panel.Take(), pf::WM_FADER_TRACKING).empty());
    Release(58);
}

TEST_F(FaderTest, RangeSettersLeaveTheValueAndSetPosClamps) {
    // A range that excludes the value leaves it at 12 until SetPos clamps it.
    fader->SetRange(0, 5, true);
    EXPECT_EQ(fader->GetPos(), 12);
    fader->SetPos(fader->GetPos());
    EXPECT_EQ(fader->GetPos(), 5);
    fader->SetPos(-3);
    EXPECT_EQ(fader->GetPos(), 0);
    fader->SetRange(10, 0, false); // reversed: a value ends at the minimum
    fader->SetPos(4);
    // With a minimum of 10 above a maximum of 0, the value 4 is below the minimum and becomes 10.
    EXPECT_EQ(fader->GetPos(), 10);
    EXPECT_TRUE(panel.Take().empty()) << "SetPos posts nothing";
}

TEST_F(FaderTest, TabPassesThroughFromFaderToFader) {
    auto* next = new CFaderCtrl(&panel);
    next->move(100, 10);
    next->SetTrackImages(kTrack, 0, false, pf::kPickPixelColour, 0, 0);
    next->show();
    panel.activateWindow();
    fader->setFocus();
    // The focus can arrive some time after activation, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.focusWidget() == fader; }, 5000));
    QTest::keyClick(fader, Qt::Key_Tab);
    EXPECT_EQ(panel.focusWidget(), next);
    EXPECT_TRUE(Without(panel.Take(), pf::WM_FADER_HOVER).empty());
}

TEST_F(FaderTest, FocusRectangleOnlyOnAFocusedSwitchedOnFader) {
    // The focus rectangle inverts the pixels it covers, so the expected colour is the track colour
    // XOR white.
    const QRgb inverted = kTrackColour ^ 0x00FFFFFFu;
    QFocusEvent out(QEvent::FocusOut);
    // Focus events are sent directly, so no active window is needed.
    QApplication::sendEvent(fader, &out);
    EXPECT_EQ(PixelOnScreen(0, 0), kTrackColour);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(fader, &in);
    EXPECT_EQ(PixelOnScreen(0, 0), inverted);
    EXPECT_EQ(PixelOnScreen(1, 0), kTrackColour) << "dotted";
    // The bottom-right pixel, (29, 113), is inverted too, because the rectangle runs round the
    // whole control.
    EXPECT_EQ(PixelOnScreen(29, 113), inverted);
    EXPECT_TRUE(fader->FocusRectShown());
    fader->SetEnabled(false);
    EXPECT_EQ(PixelOnScreen(0, 0), kTrackColour);
    EXPECT_FALSE(fader->FocusRectShown());
}

TEST_F(FaderTest, SwitchedOffThumbIsMergedWithTheTrack) {
    fader->SetEnabled(false);
    // A switched-off thumb is drawn as the bitwise AND of the thumb and track colours.
    EXPECT_EQ(PixelOnScreen(10, 57), kThumbColour & kTrackColour);
    EXPECT_EQ(PixelOnScreen(10, 20), kTrackColour);
}

TEST_F(FaderTest, ActiveTrackShowsAboveTheThumbWhileSwitchedOn) {
    ASSERT_TRUE(fader->SetTrackImages(kTrack, kActiveTrack, false, pf::kPickPixelColour, 0, 0));
    // Above the thumb, at y 20, the active track shows, while below it, at y 100, the plain track
    // shows.
    EXPECT_EQ(PixelOnScreen(1, 20), kActiveColour);
    EXPECT_EQ(PixelOnScreen(1, 100), kTrackColour);
    fader->SetEnabled(false);
    EXPECT_EQ(PixelOnScreen(1, 20), kTrackColour);
}

TEST_F(FaderTest, TransparentThumbShowsTheTrackThroughItsKeyColour) {
    ASSERT_TRUE(fader->SetThumbImages(kKeyedThumb, 0, true, pf::kPickPixelColour, 0, 0));
    // The thumb's top-left is at (3, 49); its magenta corner is left out while the pixel beside it
    // is drawn.
    EXPECT_EQ(PixelOnScreen(3, 49), kTrackColour) << "the thumb's top-left corner";
    EXPECT_EQ(PixelOnScreen(4, 49), kThumbColour);
}

TEST_F(FaderTest, MissingPicturesFailAndIdZeroUnloads) {
    EXPECT_FALSE(fader->SetTrackImages(4444, 0, false, pf::kPickPixelColour, 0, 0));
    EXPECT_FALSE(fader->SetThumbImages(kThumb, 4444, false, pf::kPickPixelColour, 0, 0));
    // Id 0 unloads the picture and counts as success.
    EXPECT_TRUE(fader->SetThumbImages(0, 0, false, pf::kPickPixelColour, 0, 0));
    EXPECT_FALSE(fader->IsThumbLoaded());
    EXPECT_TRUE(fader->SetTrackImages(0x10000u, 0, false, pf::kPickPixelColour, 0, 0))
        << "only the low word of an id counts";
    EXPECT_FALSE(fader->IsTrackLoaded());
}

TEST_F(FaderTest, ThumbWithoutTrackTravelsTheWholeControl) {
    CFaderCtrl bare(&panel);
    bare.setGeometry(150, 0, 40, 200);
    bare.SetVertical(true);
    ASSERT_TRUE(bare.SetThumbImages(kThumb, 0, false, pf::kPickPixelColour, 0, 0));
    EXPECT_EQ(bare.ClientRect(), QRect(0, 0, 40, 200));
    bare.SetPos(0);
    // Without a track the whole 200-pixel height is travel, so centres run from 8, half the thumb,
    // to 192, which is 200 − 8.
    EXPECT_EQ(bare.ThumbPixel(), 8);
    bare.SetPos(100);
    EXPECT_EQ(bare.ThumbPixel(), 192);
    EXPECT_EQ(bare.grab().toImage().pixel(5, 192), kThumbColour);
}

// A screen reader sees the reading the panel gives, not the thumb position:
// here a microphone tone fader, top +12 dB, one dB per step.
TEST_F(FaderTest, ScreenReaderReadsAndMovesInThePanelsUnits) {
    // The reading is 12 − value, so value 20 reads −8, value 24 reads −12 and value 0 reads 12.
    fader->SetReading(12, -1, [](int v) { return QStringLiteral("%1 dB").arg(12 - v); });
    fader->SetPos(20);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(fader);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("-8 dB"));
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), -8.0);
    EXPECT_EQ(value->minimumValue().toDouble(), -12.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 12.0);
    EXPECT_EQ(value->minimumStepSize().toDouble(), 1.0);

    // Set to a reading, or stepped: the panel hears it as it hears a key.
    value->setCurrentValue(3.0);
    // A reading of 3 is value 9, and it is posted as a changed message just as a key's would be.
    EXPECT_EQ(panel.Take(), (Messages{Changed(9)}));
    QAccessibleActionInterface* actions = slider->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(panel.Take(), (Messages{Changed(8)})) << "higher reading: toward the top";
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(panel.Take(), (Messages{Changed(9)}));
    fader->SetPos(0);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(panel.Take(), (Messages{Changed(0)})) << "at the top it stays";

    // Switched off: read-only, no actions that move it.
    fader->SetEnabled(false);
    EXPECT_TRUE(slider->state().readOnly);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    value->setCurrentValue(-12.0);
    EXPECT_TRUE(panel.Take().empty());
    EXPECT_EQ(fader->GetPos(), 0);
}

TEST_F(FaderTest, HorizontalFaderRunsLeftToRight) {
    fader->SetVertical(false);
    fader->SetMargins(0, 3, 0, 0);
    fader->SetRange(0, 10, false);
    fader->SetPos(0);
    // Across, the thumb is 24 wide in a 30-wide control, so centres run from 12 to 18: only 6
    // pixels for 10 steps.
    EXPECT_EQ(fader->ThumbPixel(), 12); // thumb width 24
    fader->SetPos(10);
    EXPECT_EQ(fader->ThumbPixel(), 30 - 12);
    EXPECT_EQ(PixelOnScreen(18, 3), kThumbColour);
    // Left lowers the value on a horizontal fader, from 10 to 9.
    QTest::keyClick(fader, Qt::Key_Left);
    EXPECT_EQ(panel.Take(), (Messages{Changed(9)}));
}
