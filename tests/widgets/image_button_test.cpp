/*
 * Tests CImageButton and CHandStatic placed on a MessageRecorder panel, which captures the
 * messages its children send. The fixture registers three solid-colour pictures under ids, then
 * gives the button control id 1076, notification on, and the normal picture as its template before
 * showing the panel. The tests check that picture loading honours fallbacks, that press, release,
 * hover and ShowNormalImage switch pictures and resize the button, and that a left click reaches
 * the parent as exactly one WM_COMMAND carrying the control id and STN_CLICKED.
 */
#include "tests/platform/message_recorder.h"

#include "platform/resources.h"
#include "widgets/hand_static.h"
#include "widgets/image_button.h"

#include <QTest>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;
using melvaro::CHandStatic;
using melvaro::CImageButton;

namespace {

// The hover and pressed pictures are larger than the normal one, so the button's size shows which
// picture is current.
constexpr unsigned kNormal = 9190;  // 71 x 47
constexpr unsigned kHover = 9203;   // 74 x 51
constexpr unsigned kPressed = 9204; // 74 x 51

class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf::RegisterBitmap(kNormal, Filled(71, 47, qRgb(40, 40, 40)));
        pf::RegisterBitmap(kHover, Filled(74, 51, qRgb(255, 140, 0)));
        pf::RegisterBitmap(kPressed, Filled(74, 51, qRgb(200, 100, 0)));
        panel.resize(300, 200);
        button = new CImageButton(&panel);
        pf::SetControlId(button, 1076);
        button->SetNotify(true); // the template's SS_NOTIFY
        button->move(20, 20);
        button->SetImage(pf::LoadBitmap(kNormal)); // the template picture
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    // Clearing the registry stops one test's pictures from answering LoadBitmap in the next test.
    void TearDown() override { pf::ClearRegisteredBitmaps(); }

    static QImage Filled(int w, int h, QRgb c) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(c);
        return image;
    }

    MessageRecorder panel;
    CImageButton* button = nullptr;
};

} // namespace

TEST_F(ImageButtonTest, LoadsThreePicturesAndNegativeIdsFallBackToNormal) {
    EXPECT_TRUE(button->SetImages(kNormal, kHover, kPressed));
    // SetImages only loads pictures; the button keeps its template until the mouse acts on it.
    EXPECT_EQ(button->GetShown(), CImageButton::Shown::Template) << "shows nothing yet";
    // -1 for hover or pressed reuses the normal picture, hence the 71 × 47 hover size. An unknown
    // id makes SetImages return false and leaves that picture null, and a missing normal picture
    // fails even though the other two only fall back.
    EXPECT_TRUE(button->SetImages(kNormal, -1, -1));
    EXPECT_EQ(button->HoverImage().size(), QSize(71, 47));
    EXPECT_FALSE(button->SetImages(kNormal, 4444, kPressed));
    EXPECT_TRUE(button->HoverImage().isNull());
    EXPECT_FALSE(button->SetImages(4444, -1, -1)) << "fallbacks do not count";
}

TEST_F(ImageButtonTest, PressedHoverAndBackToNormal) {
    button->SetImages(kNormal, kHover, kPressed);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button->GetShown(), CImageButton::Shown::Pressed);
    EXPECT_EQ(button->size(), QSize(74, 51)) << "a larger picture makes the button grow";
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    // A release over the button gives hover, not normal; the solid orange of the hover picture
    // fills pixel (5, 5).
    EXPECT_EQ(button->GetShown(), CImageButton::Shown::Hover);
    EXPECT_EQ(button->grab().toImage().pixel(5, 5), qRgb(255, 140, 0));
    button->ShowNormalImage(); // the panel does this when the pointer is over its background
    EXPECT_EQ(button->GetShown(), CImageButton::Shown::Normal);
    EXPECT_EQ(button->size(), QSize(71, 47));
    QTest::mouseMove(button, QPoint(12, 12));
    EXPECT_EQ(button->GetShown(), CImageButton::Shown::Hover);
}

TEST_F(ImageButtonTest, AClickReachesTheParentOnceWithTheControlId) {
    button->SetImages(kNormal, kHover, kPressed);
    // Take drains the messages queued earlier, so the count below covers only this click.
    panel.Take();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    const auto messages = panel.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, pf::WM_COMMAND);
    EXPECT_EQ(messages[0].wParam, pf::MakeWParam(1076, pf::STN_CLICKED));
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(panel.Take().empty()) << "only the left button clicks";
}

TEST_F(ImageButtonTest, HandStaticClicksOnceUnderAHand) {
    auto* toggle = new CHandStatic(&panel);
    pf::SetControlId(toggle, 1063);
    toggle->SetNotify(true);
    toggle->SetImage(pf::LoadBitmap(kNormal));
    toggle->move(150, 20);
    toggle->show();
    panel.Take();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(3, 3));
    // lParam carries the sending control itself, and wParam packs its id with the notification
    // code.
    EXPECT_EQ(panel.Take(), (std::vector<pf::WindowMessage>{
                                {pf::WM_COMMAND, pf::MakeWParam(1063, pf::STN_CLICKED),
                                 reinterpret_cast<pf::LParam>(toggle)}}));
    EXPECT_EQ(toggle->cursor().shape(), pf::HandCursor().shape());
    EXPECT_EQ(button->cursor().shape(), pf::HandCursor().shape());
    // This control never gets SetImages, so it keeps the size of its template picture.
    EXPECT_EQ(toggle->size(), QSize(71, 47)) << "the template picture unchanged";
}
