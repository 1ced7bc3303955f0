/*
 * Checks two line-edit widgets, CNumberEdit and CColorEdit. CNumberEdit drops refused characters,
 * selects all its text on a click, and hands the focus on with Enter, Esc and Tab. CColorEdit is
 * painted with chosen text and background colours. The number-box tests place it above a plain
 * QLineEdit in an active window, so focus changes between the two can be watched.
 */
#include "widgets/color_edit.h"
#include "widgets/number_edit.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using melvaro::CColorEdit;
using melvaro::CNumberEdit;

TEST(NumberEdit, RefusedCharactersArePrintableAsciiButDigitsAndMinus) {
    for (char32_t c = 0; c < 0x100; ++c) {
        // The refused characters are exactly the printable ASCII ones, 0x21 to 0x7E, other than
        // '-' and the digits. Space, control characters and anything above 0x7E all pass.
        const bool refused = c >= 0x21 && c <= 0x7E && c != U'-' && !(c >= U'0' && c <= U'9');
        EXPECT_EQ(CNumberEdit::IsRefusedCharacter(c), refused) << static_cast<int>(c);
    }
}

namespace {

class NumberEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel.resize(200, 100);
        // The panel must accept the focus for Enter and Esc to hand it the focus.
        panel.setFocusPolicy(Qt::ClickFocus);
        edit = new CNumberEdit(&panel);
        edit->setGeometry(10, 10, 54, 20);
        other = new QLineEdit(&panel);
        other->setGeometry(10, 40, 54, 20);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        edit->setFocus();
    }

    QWidget panel;
    CNumberEdit* edit = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

TEST_F(NumberEditTest, KeepsMinusAndDigitsDropsLettersAndFullStops) {
    QTest::keyClicks(edit, QStringLiteral("-12"));
    EXPECT_EQ(edit->text(), QStringLiteral("-12"));
    // Every one of these characters is refused, so the text stays as it was.
    QTest::keyClicks(edit, QStringLiteral("kK.x+"));
    EXPECT_EQ(edit->text(), QStringLiteral("-12"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral(" "));
    EXPECT_EQ(edit->text(), QStringLiteral("-1 ")) << "backspace and space pass";
}

TEST_F(NumberEditTest, AClickSelectsEverythingSoTheNextKeyReplacesIt) {
    edit->setText(QStringLiteral("-10"));
    edit->setCursorPosition(1);
    // The click lands after the minus sign but still selects all three characters.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("-10"));
    QTest::keyClicks(edit, QStringLiteral("5"));
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
    // The focus is moved away first, so the right click has to take it back.
    other->setFocus();
    QTest::mouseClick(edit, Qt::RightButton, {}, QPoint(5, 10));
    EXPECT_TRUE(edit->hasFocus()) << "the right button takes the focus too";
    EXPECT_EQ(edit->selectedText(), QStringLiteral("5"));
}

// A right click as the window system delivers it: the press also asks for a
// context menu. The box shows none; it takes the focus and selects its text.
TEST_F(NumberEditTest, ARightClickSelectsTheTextAndOpensNoMenu) {
    edit->setText(QStringLiteral("-7"));
    edit->setCursorPosition(1);
    other->setFocus();
    // A menu would run its own loop: note that one was shown and close it.
    struct PopupWatch : QObject {
        bool shown = false;
        bool eventFilter(QObject* object, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(object);
            if (event->type() == QEvent::Show && widget != nullptr &&
                widget->windowType() == Qt::Popup) {
                shown = true;
                // Closing is deferred with a zero timer because a menu's own loop would block
                // here; the timer fires once that loop runs.
                QTimer::singleShot(0, widget, &QWidget::close);
            }
            return false;
        }
    } popups;
    qApp->installEventFilter(&popups);
    QWindow* window = panel.windowHandle();
    const QPoint at = edit->mapTo(&panel, QPoint(5, 10));
    // The press and release go to the window rather than the widget, so the window system's path,
    // with its context-menu request, is the one tested.
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    qApp->removeEventFilter(&popups);
    EXPECT_FALSE(popups.shown);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), QStringLiteral("-7"));
}

TEST_F(NumberEditTest, EnterAndEscHandTheFocusToTheWindow) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        QTest::keyClick(edit, key);
        EXPECT_TRUE(panel.hasFocus()) << key;
    }
}

TEST_F(NumberEditTest, TabMovesOnAndTheTabThatArrivesIsNoBounce) {
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    // Tab from the other box: its release reaches the number box, which keeps the focus.
    QTest::keyPress(other, Qt::Key_Backtab, Qt::ShiftModifier);
    // The press in the other box has already moved the focus back to the number box before its
    // release arrives.
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyRelease(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(edit->hasFocus());
}

TEST(ColorEdit, ColoursTheBoxOnlyWithAChosenBackground) {
    CColorEdit box;
    box.resize(120, 24);
    box.setText(QStringLiteral("打开的配置文件:  无........."));
    EXPECT_FALSE(box.HasBackground());
    // This pixel is near the right edge, away from the text.
    const QRgb before = box.grab().toImage().pixel(116, 12);
    box.SetBkColor(0x181810);
    box.SetTextColor(0xFFFFFF);
    EXPECT_TRUE(box.HasBackground());
    // The colour is read as 0x00BBGGRR, so 0x181810 gives red 0x10, green 0x18 and blue 0x18.
    EXPECT_EQ(box.grab().toImage().pixel(116, 12), qRgb(16, 24, 24));
    EXPECT_NE(before, qRgb(16, 24, 24));

    // Both colours at once dress the box as the two one after the other do.
    CColorEdit atOnce;
    atOnce.resize(box.size());
    atOnce.setText(box.text());
    // The text colour comes first and the background second.
    atOnce.SetColours(0xFFFFFF, 0x181810);
    EXPECT_TRUE(atOnce.HasBackground());
    EXPECT_EQ(atOnce.GetTextColor(), box.GetTextColor());
    EXPECT_EQ(atOnce.GetBkColor(), box.GetBkColor());
    EXPECT_EQ(atOnce.grab().toImage(), box.grab().toImage());
}
