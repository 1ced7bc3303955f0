/*
 * Checks how CreateDialogControls turns a DialogTemplate into child widgets of a MessageRecorder.
 * Template units become pixels by doubling, template styles become widget properties, and bound
 * ids get widgets made or supplied by the program. Controls report user actions to the dialog as
 * WM_COMMAND messages. The fixture owns one fresh dialog per test, so each test builds its
 * controls itself. Take delivers posted events before handing back the log, which is why tests
 * drain it once after showing the dialog and then compare only what later steps produce.
 */
#include "tests/platform/message_recorder.h"

#include "platform/dialog_builder.h"
#include "platform/resources.h"
#include "platform/static_control.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;
using pf::ControlKind;
namespace st = pf::style;

namespace {

// Items are in template order, each with id, kind, text, position and size in template units,
// style flags, visibility and a bitmap number. Ids 1063 and 1072 share a place and a bitmap, but
// only 1063 is visible. 1063 notifies and 1099 does not, which the click test relies on. Each
// kGroup flag opens a radio group that runs to the next one, so 1201–1202, 1203–1204 and 1205–1206
// form three groups.
constexpr pf::DialogItem kItems[] = {
    {1, ControlKind::DefPushButton, "OK", 430, 0, 50, 14, st::kTabStop, true, 0},
    {1063, ControlKind::Picture, "", 242, 7, 33, 14, st::kNotify, true, 9001},
    {1072, ControlKind::Picture, "", 242, 7, 33, 14, st::kNotify, false, 9001},
    {1099, ControlKind::Picture, "", 0, 0, 10, 10, 0, true, 9002},
    {1066, ControlKind::Static, "通讯口状态", 21, 9, 146, 10, 0, true, 0},
    {1067, ControlKind::Static, "中", 189, 9, 118, 10, st::kCenter, true, 0},
    {1101, ControlKind::Edit, "", 378, 139, 27, 7, st::kCenter | st::kAutoHScroll | st::kTabStop,
     true, 0},
    {1068, ControlKind::Edit, "", 317, 9, 126, 12, st::kReadOnly, true, 0},
    {1074, ControlKind::ComboBox, "", 380, 248, 53, 78, st::kTabStop, true, 0},
    {1015, ControlKind::Fader, "", 124, 37, 9, 58, st::kTabStop | st::kNotify, true, 140},
    {1201, ControlKind::RadioButton, "a", 10, 200, 30, 10, st::kGroup | st::kTabStop, true, 0},
    {1202, ControlKind::RadioButton, "b", 10, 210, 30, 10, 0, true, 0},
    {1203, ControlKind::RadioButton, "c", 50, 200, 30, 10, st::kGroup, true, 0},
    {1204, ControlKind::RadioButton, "d", 50, 210, 30, 10, 0, true, 0},
    {1205, ControlKind::RadioButton, "e", 90, 200, 30, 10, st::kGroup | st::kPushLike, true, 0},
    {1206, ControlKind::RadioButton, "f", 90, 210, 30, 10, st::kPushLike, true, 0},
    {1210, ControlKind::GroupBox, "相位", 5, 190, 100, 40, 0, true, 0},
    {1300, ControlKind::Static, "off", 0, 300, 20, 8, st::kDisabled, true, 0},
};
// Id 130, 480 by 313 units and a 12-point face; doubled, the dialog becomes 960 by 626 pixels.
constexpr pf::DialogTemplate kTemplate{130, "", 480, 313, "宋体", 12, kItems};

// A dialog that also counts the clicks reaching its own background.
class Dialog : public MessageRecorder {
public:
    // Presses that reached the dialog itself rather than being taken by a child control.
    int backgroundPresses = 0;

protected:
    // Counts the press without passing the event on.
    void mousePressEvent(QMouseEvent*) override { ++backgroundPresses; }
};

class DialogBuilder : public ::testing::Test {
protected:
    // Looks a control up among the dialog's children by its template id.
    QWidget* Control(int id) { return pf::FindControl(&dialog, id); }
    // Drains the log, delivering posted messages first, and keeps only WM_COMMAND, so no other
    // kind of message disturbs the comparisons.
    std::vector<pf::WindowMessage> Commands() {
        std::vector<pf::WindowMessage> commands;
        for (const auto& m : dialog.Take())
            if (m.message == pf::WM_COMMAND)
                commands.push_back(m);
        return commands;
    }
    // Builds the message a control is expected to send: id and notification code packed by
    // MakeWParam, and the control's own address as lParam, so a match also proves which widget
    // sent it.
    static pf::WindowMessage Command(int id, std::uint16_t code, const QWidget* control) {
        return {pf::WM_COMMAND, pf::MakeWParam(static_cast<std::uint16_t>(id), code),
                reinterpret_cast<pf::LParam>(control)};
    }

    Dialog dialog;
};

} // namespace

TEST_F(DialogBuilder, ControlsSitAtTheirPlacesInPixels) {
    const auto controls = pf::CreateDialogControls(dialog, kTemplate);
    // One widget per item, returned in template order.
    EXPECT_EQ(controls.size(), std::size(kItems));
    EXPECT_EQ(dialog.size(), QSize(960, 626));
    // (21, 9, 146, 10) in units doubled gives (42, 18, 292, 20).
    EXPECT_EQ(Control(1066)->geometry(), QRect(42, 18, 292, 20));
    // (430, 0, 50, 14) doubled; the right edge lands at 960, the dialog's width.
    EXPECT_EQ(Control(1)->geometry(), QRect(860, 0, 100, 28));
    EXPECT_EQ(Control(1101)->geometry(), QRect(756, 278, 54, 14));
    // Index 4 is the fifth item, 1066, so the vector follows the template.
    EXPECT_EQ(pf::ControlId(controls[4]), 1066);
    // The template's 12 points give a 16-pixel font.
    EXPECT_EQ(dialog.font().pixelSize(), 16);
}

TEST_F(DialogBuilder, PicturesTakeTheSizeOfTheirBitmap) {
    pf::CreateDialogControls(dialog, kTemplate);
    auto* picture = qobject_cast<pf::StaticControl*>(Control(1063));
    ASSERT_NE(picture, nullptr);
    // The position is doubled (242, 7 becomes 484, 14), but the size is bitmap 9001's own 5 by 3
    // pixels, not the template's 33 by 14 units.
    EXPECT_EQ(picture->geometry(), QRect(484, 14, 5, 3));
    EXPECT_EQ(picture->Image().size(), QSize(5, 3));
    // 1099 takes the 7 by 4 pixel size of its bitmap, 9002.
    EXPECT_EQ(Control(1099)->size(), QSize(7, 4));
}

TEST_F(DialogBuilder, TemplateStylesAreHonoured) {
    pf::CreateDialogControls(dialog, kTemplate);
    // A false visible field hides 1072, while 1063 at the same place stays shown.
    EXPECT_TRUE(Control(1072)->isHidden());
    EXPECT_FALSE(Control(1063)->isHidden());
    EXPECT_FALSE(Control(1300)->isEnabled());
    auto* label = qobject_cast<QLabel*>(Control(1066));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("通讯口状态"));
    // A static without kCenter is left-aligned; 1067, with kCenter, is centred.
    EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(qobject_cast<QLabel*>(Control(1067))->alignment() & Qt::AlignHCenter);
    auto* edit = qobject_cast<QLineEdit*>(Control(1101));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(Control(1068))->isReadOnly());
    EXPECT_TRUE(qobject_cast<QPushButton*>(Control(1))->isDefault());
    auto* combo = qobject_cast<QComboBox*>(Control(1074));
    ASSERT_NE(combo, nullptr);
    // The combo's 78-unit height covers its dropped list; the closed box takes its size-hint
    // height instead.
    EXPECT_EQ(combo->height(), combo->sizeHint().height()) << "the template height is the list's";
    EXPECT_EQ(qobject_cast<QGroupBox*>(Control(1210))->title(), QStringLiteral("相位"));
}

// A style sheet that frames list boxes thinner dresses them but does not make
// them lower: the closed box is as high as the plain style makes it.
TEST_F(DialogBuilder, ListBoxesKeepThePlainHeightUnderAStyleSheet) {
    pf::CreateDialogControls(dialog, kTemplate);
    // Height under the plain style, taken before any sheet is set.
    const int plain = Control(1074)->height();
    qApp->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid #4d575d; }"));
    Dialog skinned;
    pf::CreateDialogControls(skinned, kTemplate);
    auto* combo = qobject_cast<QComboBox*>(pf::FindControl(&skinned, 1074));
    ASSERT_NE(combo, nullptr);
    // The sheet lowers the size hint, yet the built box keeps the plain height.
    EXPECT_LT(combo->sizeHint().height(), plain) << "the sheet frames it thinner";
    EXPECT_EQ(combo->height(), plain);
    // Clears the application sheet so later tests see the plain style.
    qApp->setStyleSheet(QString());
}

TEST_F(DialogBuilder, BoundIdsGetTheProgramsClassesAndAttachedMembersArePlaced) {
    class Fader : public QWidget {
    public:
        using QWidget::QWidget;
    };
    // Bind gives an id a factory, called with the parent and the item; Attach gives an id an
    // existing widget, placed instead of a new one.
    pf::ControlBinder binder;
    const pf::DialogItem* seen = nullptr;
    binder.Bind(1015, [&seen](QWidget* parent, const pf::DialogItem& item) {
        seen = &item;
        return new Fader(parent);
    });
    QLineEdit member;
    binder.Attach(1101, member);
    pf::CreateDialogControls(dialog, kTemplate, binder);

    ASSERT_NE(seen, nullptr);
    // The factory received the template's own item: 1015's bitmap field holds 140.
    EXPECT_EQ(seen->bitmap, 140);
    EXPECT_NE(dynamic_cast<Fader*>(Control(1015)), nullptr);
    // (124, 37, 9, 58) doubled.
    EXPECT_EQ(Control(1015)->geometry(), QRect(248, 74, 18, 116));
    EXPECT_EQ(Control(1101), &member);
    // The attached member is reparented to the dialog and gets 1101's doubled geometry.
    EXPECT_EQ(member.parentWidget(), &dialog);
    EXPECT_EQ(member.geometry(), QRect(756, 278, 54, 14));
    member.setParent(nullptr); // the member outlives nothing it does not own
}

TEST_F(DialogBuilder, ControlsReportToTheDialogAsCommands) {
    pf::CreateDialogControls(dialog, kTemplate);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Discards whatever showing the dialog produced.
    dialog.Take();

    auto* ok = Control(1);
    QTest::mouseClick(ok, Qt::LeftButton);
    // A mouse click on the default button sends BN_CLICKED.
    EXPECT_EQ(Commands(), (std::vector{Command(1, pf::BN_CLICKED, ok)}));

    auto* edit = qobject_cast<QLineEdit*>(Control(1101));
    edit->setText(QStringLiteral("-10")); // also a change made by the program
    // EN_CHANGE is sent even for a change the program makes.
    EXPECT_EQ(Commands(), (std::vector{Command(1101, pf::EN_CHANGE, edit)}));
    dialog.activateWindow();
    edit->setFocus();
    // Focus arrives only once the window is active; waits up to 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
    Control(1068)->setFocus();
    // Moving focus to 1068 makes 1101 report EN_KILLFOCUS; gaining focus reports nothing.
    EXPECT_EQ(Commands(), (std::vector{Command(1101, pf::EN_KILLFOCUS, edit)}));

    auto* combo = qobject_cast<QComboBox*>(Control(1074));
    combo->addItems({QStringLiteral("OFF"), QStringLiteral("20.0    Hz")});
    combo->setCurrentIndex(0); // set by the program: no notification
    EXPECT_TRUE(Commands().empty());
    combo->setFocus();
    // Down arrow on the closed box moves from index 0 to 1 the way a user does, which does notify.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 1);
    // The focus leaving 1068 for the combo is reported first, then the selection change.
    EXPECT_EQ(Commands(), (std::vector{Command(1068, pf::EN_KILLFOCUS, Control(1068)),
                                       Command(1074, pf::CBN_SELCHANGE, combo)}));
}

TEST_F(DialogBuilder, NotifyingPicturesReportClicksOthersLetThemThrough) {
    pf::CreateDialogControls(dialog, kTemplate);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.Take();

    // The point (2, 1) lies inside the 5 by 3 bitmap.
    QTest::mouseClick(Control(1063), Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_EQ(Commands(), (std::vector{Command(1063, pf::STN_CLICKED, Control(1063))}));
    // A notifying picture keeps the press from reaching the dialog.
    EXPECT_EQ(dialog.backgroundPresses, 0);

    QTest::mouseClick(Control(1099), Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_TRUE(Commands().empty());
    // Without kNotify, 1099 lets the press through to the dialog's mousePressEvent.
    EXPECT_EQ(dialog.backgroundPresses, 1);
}

TEST_F(DialogBuilder, RadioGroupsRunFromOneGroupStyleToTheNext) {
    pf::CreateDialogControls(dialog, kTemplate);
    auto radio = [this](int id) { return qobject_cast<QRadioButton*>(Control(id)); };
    radio(1201)->setChecked(true);
    radio(1203)->setChecked(true);
    // 1203 opens a new group, so checking it leaves 1201 checked.
    EXPECT_TRUE(radio(1201)->isChecked()) << "another group";
    radio(1202)->setChecked(true);
    // 1202 shares 1201's group, so checking it clears 1201.
    EXPECT_FALSE(radio(1201)->isChecked());
    EXPECT_TRUE(radio(1203)->isChecked());

    // Push-like choices are buttons that stay pressed, one at a time.
    auto toggle = [this](int id) { return qobject_cast<QPushButton*>(Control(id)); };
    // kPushLike makes the choice a checkable QPushButton rather than a QRadioButton.
    ASSERT_NE(toggle(1205), nullptr);
    EXPECT_TRUE(toggle(1205)->isCheckable());
    QTest::mouseClick(toggle(1205), Qt::LeftButton);
    QTest::mouseClick(toggle(1206), Qt::LeftButton);
    EXPECT_FALSE(toggle(1205)->isChecked());
    EXPECT_TRUE(toggle(1206)->isChecked());
    EXPECT_TRUE(radio(1203)->isChecked()) << "another group";
}

TEST_F(DialogBuilder, TabOrderFollowsTheTemplate) {
    pf::CreateDialogControls(dialog, kTemplate);
    QWidget* edit = Control(1101);
    QWidget* next = edit->nextInFocusChain();
    // Statics and pictures take no focus, so the walk skips them; it stops on coming back to the
    // edit or running out.
    while (next != nullptr && next != edit && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    // The next focusable control after 1101 is 1068, the item after it in the template.
    EXPECT_EQ(next, Control(1068));
}
