/*
 * Checks CChoiceGroup, which adds keyboard, tab-stop and screen-reader access to groups of picture
 * controls. The fixture builds the picture pairs a real panel uses on a MessageRecorder panel.
 * Each choice is a pair of CHandStatic pictures at one spot, and only one of the two is shown. The
 * group must turn a key press or a press action into a click on the picture shown, and the
 * WM_COMMAND messages the panel records tell which picture clicked. The tests play the panel's
 * part themselves by calling Choose or swapping the switch's pictures, and they drain the recorder
 * with Take after each step so each expectation sees only the newest messages.
 */
#include "tests/platform/message_recorder.h"

#include "platform/static_control.h"
#include "widgets/choice_group.h"
#include "widgets/hand_static.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;
using melvaro::CChoiceGroup;
using melvaro::CHandStatic;
using Messages = std::vector<pf::WindowMessage>;

namespace {

// The click notifications the panel received, by control id (lParam is the
// control's handle).
std::vector<int> Clicks(const Messages& messages) {
    std::vector<int> ids;
    for (const pf::WindowMessage& m : messages) {
        // Only STN_CLICKED notifications count, and any other command code or message the panel
        // records is skipped, so an empty result can come from a non-empty list.
        if (m.message == pf::WM_COMMAND && pf::HighWord(m.wParam) == pf::STN_CLICKED)
            ids.push_back(pf::LowWord(m.wParam));
    }
    return ids;
}
using Ids = std::vector<int>;

// Three choices made as the panels make them: a clickable unlit picture over
// a lit one that takes no click; choice 0 chosen. Beside them a switch of two
// clickable pictures, off shown.
class ChoiceGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel.resize(300, 200);
        for (int i = 0; i < 3; ++i) {
            // The ids tell the pictures apart in the clicks: unlit ones are 1000 to 1002 and lit
            // ones 2000 to 2002, with the three choices 70 pixels apart at x 10, 80 and 150.
            lit[i] = Picture(2000 + i, {10 + 70 * i, 10}, false);
            unlit[i] = Picture(1000 + i, {10 + 70 * i, 10}, true);
        }
        // Both switch pictures notify and share one spot, so hiding on leaves off as the one
        // shown.
        off = Picture(3000, {10, 60}, true);
        on = Picture(3001, {10, 60}, true);
        // The choices are shown before the groups exist, so the radio group starts with choice 0
        // lit, which the first test relies on when tabbing in.
        Choose(0);
        on->hide();

        group = new CChoiceGroup(&panel, CChoiceGroup::Kind::Radio, QStringLiteral("房间"));
        // The flag with each picture marks whether showing it means chosen; the screen-reader test
        // reads the checked state from this after the panel changes what is shown.
        for (int i = 0; i < 3; ++i)
            group->AddChoice(QStringLiteral("room %1").arg(i), {{unlit[i], false}, {lit[i], true}});
        toggle = new CChoiceGroup(&panel, CChoiceGroup::Kind::Toggle, QStringLiteral("噪音门"));
        toggle->AddChoice(QStringLiteral("噪音门"), {{off, false}, {on, true}});
        panel.show();
        QApplication::setActiveWindow(&panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    }

    CHandStatic* Picture(int id, QPoint at, bool notify) {
        auto* picture = new CHandStatic(&panel);
        pf::SetControlId(picture, id);
        picture->SetNotify(notify);
        QImage image(60, 26, QImage::Format_RGB32);
        image.fill(notify ? qRgb(40, 40, 40) : qRgb(255, 150, 0));
        picture->SetImage(image);
        picture->move(at);
        return picture;
    }

    // What the panel does on a click: the chosen one lit, the others clickable.
    void Choose(int chosen) {
        for (int i = 0; i < 3; ++i) {
            // Only visibility changes, and a lit picture takes no click, so after Choose(i) a
            // click on choice i reaches nothing.
            lit[i]->setVisible(i == chosen);
            unlit[i]->setVisible(i != chosen);
        }
    }

    MessageRecorder panel;
    CHandStatic* lit[3] = {};
    CHandStatic* unlit[3] = {};
    CHandStatic* off = nullptr;
    CHandStatic* on = nullptr;
    CChoiceGroup* group = nullptr;
    CChoiceGroup* toggle = nullptr;
};

TEST_F(ChoiceGroupTest, ArrowsMoveTheRingAndSpaceOrEnterClickWhatIsShown) {
    group->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(group->Current(), 0) << "tabbing in lands on the chosen one";
    QTest::keyClick(group, Qt::Key_Right);
    QTest::keyClick(group, Qt::Key_Down);
    EXPECT_EQ(group->Current(), 2);
    QTest::keyClick(group, Qt::Key_Right);
    EXPECT_EQ(group->Current(), 2) << "the end stays";
    EXPECT_TRUE(panel.Take().empty()) << "moving chooses nothing";

    // Space clicks the picture shown for choice 2, which is the unlit one with id 1002.
    QTest::keyClick(group, Qt::Key_Space);
    EXPECT_EQ(Clicks(panel.Take()), (Ids{1002}));
    Choose(2);
    // Once the panel lights choice 2 only its lit picture is shown, so Return lands on a picture
    // that does not notify.
    QTest::keyClick(group, Qt::Key_Return);
    EXPECT_TRUE(panel.Take().empty()) << "a lit picture takes no click";
    QTest::keyClick(group, Qt::Key_Home);
    QTest::keyClick(group, Qt::Key_Enter);
    EXPECT_EQ(Clicks(panel.Take()), (Ids{1000}));

    // A dialog that keeps Enter gets it; Esc and Tab always go on.
    group->SetEnterActs(false);
    // With SetEnterActs(false) the group leaves Return unaccepted, so it goes on to the parent
    // like any key the group does not handle.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(group, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(group, &esc);
    EXPECT_FALSE(esc.isAccepted());
    EXPECT_TRUE(panel.Take().empty());

    // A switch clicks the picture shown, off or on.
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    off->hide();
    on->show();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(Clicks(panel.Take()), (Ids{3000, 3001}));
}

TEST_F(ChoiceGroupTest, ArrowsChooseWhereTheGroupSaysSo) {
    // When arrows act, moving to a choice also clicks its shown picture, so Right from 0 clicks
    // 1001.
    group->SetArrowsAct(true);
    group->setFocus(Qt::TabFocusReason);
    QTest::keyClick(group, Qt::Key_Right);
    EXPECT_EQ(Clicks(panel.Take()), (Ids{1001}));
    // Choose is never called here, so choice 0 is still lit, and moving Left back to it clicks
    // nothing.
    QTest::keyClick(group, Qt::Key_Left);
    EXPECT_TRUE(panel.Take().empty()) << "choice 0 is lit: its click goes nowhere";
}

TEST_F(ChoiceGroupTest, ScreenReaderSeesRadioButtonsAndNoPictures) {
    QAccessibleInterface* host = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(host, nullptr);
    // One object per group, where its first picture lies; no picture of its own.
    std::vector<QObject*> children;
    for (int i = 0; i < host->childCount(); ++i)
        children.push_back(host->child(i)->object());
    EXPECT_EQ(children, (std::vector<QObject*>{group, toggle}));
    EXPECT_EQ(host->indexOfChild(QAccessible::queryAccessibleInterface(toggle)), 1);

    QAccessibleInterface* rooms = QAccessible::queryAccessibleInterface(group);
    EXPECT_EQ(rooms->role(), QAccessible::Grouping);
    EXPECT_EQ(rooms->text(QAccessible::Name), QStringLiteral("房间"));
    ASSERT_EQ(rooms->childCount(), 3);
    QAccessibleInterface* room1 = rooms->child(1);
    EXPECT_EQ(room1->role(), QAccessible::RadioButton);
    EXPECT_EQ(room1->text(QAccessible::Name), QStringLiteral("room 1"));
    EXPECT_EQ(room1->parent(), rooms);
    EXPECT_EQ(rooms->indexOfChild(room1), 1);
    EXPECT_TRUE(rooms->child(0)->state().checked);
    EXPECT_FALSE(room1->state().checked);
    EXPECT_TRUE(room1->state().checkable);
    // The bounds are those of the picture shown, unlit[1], in screen coordinates.
    EXPECT_EQ(room1->rect(), QRect(unlit[1]->mapToGlobal(QPoint(0, 0)), unlit[1]->size()));

    // Pressing it is a click on its picture; the panel lights it, and it says so.
    ASSERT_NE(room1->actionInterface(), nullptr);
    room1->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Clicks(panel.Take()), (Ids{1001}));
    // The checked state follows what the panel shows rather than the press, so room 1 reads as
    // checked only after Choose(1).
    Choose(1);
    EXPECT_TRUE(room1->state().checked);
    EXPECT_FALSE(rooms->child(0)->state().checked);

    group->setFocus(Qt::TabFocusReason);
    // Tabbing in lands on the chosen choice, which is now 1, so room 1 is the focused child.
    EXPECT_EQ(rooms->focusChild(), room1);
    EXPECT_TRUE(room1->state().focused);

    // A switch is one check box (AT-SPI of Qt 6.4 knows no toggle button).
    QAccessibleInterface* gate = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(gate->role(), QAccessible::CheckBox);
    EXPECT_EQ(gate->childCount(), 0);
    EXPECT_TRUE(gate->state().checkable);
    EXPECT_FALSE(gate->state().checked);
    // Pressing the switch clicks the picture shown, off, and the switch reads as checked only once
    // on is shown.
    gate->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Clicks(panel.Take()), (Ids{3000}));
    off->hide();
    on->show();
    EXPECT_TRUE(gate->state().checked);
}

TEST_F(ChoiceGroupTest, TabStopsRunInTheGivenOrderWithOneStopPerGroup) {
    auto* first = new QWidget(&panel);
    auto* last = new QWidget(&panel);
    for (QWidget* w : {first, last}) {
        w->setFocusPolicy(Qt::TabFocus);
        w->show();
    }
    // The list mixes plain widgets with pictures, and a group takes one stop at the place of its
    // first picture. So on puts toggle after first, off adds nothing, and lit[0] puts group after
    // last, while the later pictures of group add nothing.
    QWidget* order[] = {first, on, off, last, lit[0], unlit[0], unlit[1], lit[2]};
    melvaro::OrderTabStops(order);
    first->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> walked;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(walked, (std::vector<QWidget*>{toggle, last, group}));
}

// The ring shows where the keyboard is, only while the group has the focus.
TEST_F(ChoiceGroupTest, FocusRingAroundTheCurrentChoice) {
    // This point is 2 pixels above the top edge of choice 1's picture and 20 pixels in, in group
    // coordinates, where a ring around that choice shows.
    const QPoint ringAt = unlit[1]->geometry().topLeft() - group->pos() + QPoint(20, -2);
    auto pixel = [&] { return panel.grab().toImage().pixel(group->mapTo(&panel, ringAt)); };
    const QRgb before = pixel();
    group->setFocus(Qt::TabFocusReason);
    // The current choice moves to 1, so the ring now surrounds it and the pixel changes.
    group->SetCurrent(1);
    EXPECT_NE(pixel(), before);
    // Losing the focus removes the ring even though the current choice stays 1.
    group->clearFocus();
    EXPECT_EQ(pixel(), before);
}

} // namespace
