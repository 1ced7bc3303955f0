// The main panel, offscreen, with the program's own bitmaps: controls are
// moved and clicked through window messages and input events, live commands
// land in a recording sink, and the send path's pacing runs on a fake clock.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>

#include "device/field_table.h"
#include "device/protocol.h"
#include "panels/main_panel_dlg.h"
#include "platform/fake_clock.h"
#include "platform/recording_ui_services.h"
#include "res/main_panel_ids.h"
#include "res/templates.h"
#include "tests/panels/main_panel_fixture.h"
#include "widgets/balloon_tip.h"
#include "widgets/choice_group.h"
#include "widgets/fader_ctrl.h"
#include "widgets/image_button.h"
#include "widgets/segment_display.h"

namespace melvaro {
namespace {

namespace ids = res::main_panel;
namespace pf = platform;

using testing::Command;
using MainPanelTest = testing::PanelFixture;

TEST_F(MainPanelTest, CreationShowsTheBlockAndTheFirstChoices) {
    block[FieldOffset(Field::MicToneTreble, 0)] = 12;
    block[FieldOffset(Field::MicVolume)] = 50;
    block[FieldOffset(Field::FeedbackSuppression)] = 0;
    Panel();
    EXPECT_EQ(Panel().pos(), QPoint(15, 20));
    EXPECT_EQ(Fader(1015)->GetPos(), 12);
    EXPECT_EQ(Readout(1017)->GetText(), "   0");
    EXPECT_EQ(Fader(1016)->GetPos(), 49);
    EXPECT_EQ(Readout(1022)->GetText(), " -49");
    EXPECT_EQ(Fader(1026)->GetPos(), 5); // 关闭, the bottom
    EXPECT_EQ(Fader(1027)->GetPos(), 0);
    EXPECT_EQ(Fader(1015)->size(), QSize(30, 114)) << "the track picture gives the size";
    EXPECT_EQ(Fader(1027)->size(), QSize(51, 170));
    EXPECT_EQ(Readout(1017)->GetSegmentColour(), 0x0000FFFFu);

    for (int id : {ids::kMic1Lit, ids::kMic2Picture, ids::kMic3Lit, ids::kMic4Picture,
                   ids::kMic5Lit, ids::kMic6Picture})
        EXPECT_TRUE(Shown(id)) << id;
    for (int id : {ids::kMic1Picture, ids::kMic2Lit, ids::kMic3Picture, ids::kMic4Lit,
                   ids::kMic5Picture, ids::kMic6Lit})
        EXPECT_FALSE(Shown(id)) << id;
    // Input volume is only shown; the bass output takes neither microphone nor effect.
    for (int id : {1006, 1001, 1004, 1005})
        EXPECT_FALSE(Fader(id)->IsSwitchedOn()) << id;
    for (int id : {1002, 1003, 1027, 1015})
        EXPECT_TRUE(Fader(id)->IsSwitchedOn()) << id;
    EXPECT_TRUE(Panel().Item<CImageButton>(ids::kEffectButton)->HoverImage().size() ==
                QSize(74, 51));
    EXPECT_TRUE(sink.writes.empty());
}

// Fader edge cases, each through the panel's own message handling.
TEST_F(MainPanelTest, FaderMovesStoreShowAndSendOneCommandEach) {
    block[FieldOffset(Field::MicToneTreble, 0)] = 12;
    Panel();
    Move(1015, 11); // one step up from the middle
    EXPECT_EQ(Byte(Field::MicToneTreble, 0), 13);
    EXPECT_EQ(Readout(1017)->GetText(), "   1");
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mictat", 27)});
    EXPECT_EQ(state.lastCommand, "{mictat");
    EXPECT_EQ(sink.timers.back(), std::make_pair(3, 500));

    // The final message after the drag finds the value stored: nothing more.
    Move(1015, 11, pf::WM_FADER_CHANGED);
    EXPECT_EQ(sink.writes.size(), 1u);

    Move(1026, 0);  // feedback suppression to the top
    Move(1012, 80); // music volume to the bottom
    Move(1024, 0);  // effect volume to the top, program 0
    selectors.effectProgram = 2;
    Move(1024, 10);
    Move(1027, 0); // output volume of output 3 to the top: unchanged from the default
    Move(1027, 20);
    EXPECT_EQ(sink.writes,
              (std::vector<std::string>{Command("{mictat", 27), Command("{fbdl", 6),
                                        Command("{musv", 1), Command("{evola", 100),
                                        Command("{evolc", 90), Command("{chavd", 61)}));
    EXPECT_EQ(Byte(Field::EffectVolume, 2), 89);
    EXPECT_EQ(Readout(1025)->GetText(), " -10");
    EXPECT_EQ(Readout(1023)->GetText(), " -80");
    EXPECT_EQ(Byte(Field::OutputVolume, 3), 60);

    // The input volume fader is never sent nor stored from.
    Move(1006, 0);
    EXPECT_EQ(Byte(Field::InputVolume), 12);
    EXPECT_EQ(sink.writes.size(), 6u);
}

TEST_F(MainPanelTest, WithoutAConnectionBytesChangeAndNothingIsSent) {
    device.Disconnect();
    Move(1016, 30);
    EXPECT_EQ(Byte(Field::MicVolume), 69);
    EXPECT_EQ(state.lastCommand, "{micv");
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(MainPanelTest, AVolumeStopsAtItsMaximum) {
    block[FieldOffset(Field::MicMaxVolume)] = 14; // −10
    block[FieldOffset(Field::MicVolume)] = 80;
    Panel();
    Move(1016, 0); // dragged to the top
    EXPECT_EQ(Fader(1016)->GetPos(), 10);
    EXPECT_EQ(Readout(1022)->GetText(), " -10");
    EXPECT_EQ(Byte(Field::MicVolume), 80);
    EXPECT_TRUE(sink.writes.empty());
    Move(1016, 12); // at or below the maximum: accepted
    EXPECT_EQ(Byte(Field::MicVolume), 87);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{micv", 88)});
}

TEST_F(MainPanelTest, MicButtonsSwitchTheToneSetTheFadersEdit) {
    block[FieldOffset(Field::MicToneBass, 1)] = 3;
    Panel();
    Click(ids::kMic4Picture); // set 1
    EXPECT_EQ(selectors.micToneSet, 1);
    for (int id : {ids::kMic1Picture, ids::kMic2Lit, ids::kMic3Picture, ids::kMic4Lit,
                   ids::kMic5Picture, ids::kMic6Lit})
        EXPECT_TRUE(Shown(id)) << id;
    for (int id : {ids::kMic1Lit, ids::kMic2Picture, ids::kMic3Lit, ids::kMic4Picture,
                   ids::kMic5Lit, ids::kMic6Picture})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_EQ(Fader(1020)->GetPos(), 21);
    EXPECT_EQ(Readout(1021)->GetText(), "  -9");
    EXPECT_TRUE(sink.writes.empty()) << "choosing a set sends nothing";

    Move(1020, 20);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mictbb", 9)});
    EXPECT_EQ(Byte(Field::MicToneBass, 1), 4);
    EXPECT_EQ(Byte(Field::MicToneBass, 0), 12);

    Click(ids::kMic5Picture); // back to set 0
    EXPECT_EQ(selectors.micToneSet, 0);
    EXPECT_EQ(Fader(1020)->GetPos(), 12);
    EXPECT_TRUE(Shown(ids::kMic1Lit));
}

// A drag of many steps: every change goes out, in order, 10 ms apart, while
// the window thread never waits.
TEST_F(MainPanelTest, ABurstOfChangesIsPacedNotSlept) {
    Panel();
    for (int v = 1; v <= 5; ++v) {
        Fader(1012)->SetPos(v);
        pf::PostMessage(&Panel(), pf::WM_FADER_TRACKING, 1012, v);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(device.session.QueuedLive(), 4u);
    clock.Advance(100);
    ASSERT_EQ(sink.writes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sink.writes[i], Command("{musv", 80 - (i + 1) + 1));
        EXPECT_EQ(sink.times[i], 10 * i);
    }
}

TEST_F(MainPanelTest, HoverGivesTheFocusAndOutputFadersTheirReading) {
    Panel();
    QApplication::setActiveWindow(&view);
    pf::SendMessage(&Panel(), pf::WM_FADER_HOVER, 1016);
    EXPECT_EQ(QApplication::focusWidget(), Fader(1016));
    pf::SendMessage(&Panel(), pf::WM_FADER_HOVER, 1006);
    EXPECT_EQ(QApplication::focusWidget(), Fader(1016)) << "the input volume takes no focus";
    block[FieldOffset(Field::MicShare, 3)] = 7;
    pf::SendMessage(&Panel(), pf::WM_FADER_HOVER, 1001); // switched off, still read
    EXPECT_EQ(QApplication::focusWidget(), Fader(1001));
    auto* tip = Panel().findChild<CBalloonTip*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetText(), "  7 %");
    block[FieldOffset(Field::OutputVolume, 3)] = 100; // beyond the range, from a file
    pf::SendMessage(&Panel(), pf::WM_FADER_HOVER, 1027);
    EXPECT_EQ(tip->GetText(), " 20 dB");
}

TEST_F(MainPanelTest, EnterAndEscChangeNothingAndTheBackgroundTakesTheFocus) {
    Panel();
    QApplication::setActiveWindow(&view);
    Fader(1016)->setFocus();
    QTest::keyClick(&Panel(), Qt::Key_Escape);
    QTest::keyClick(&Panel(), Qt::Key_Return);
    EXPECT_TRUE(Panel().isVisible());
    QTest::mouseClick(&Panel(), Qt::LeftButton, {}, QPoint(600, 190));
    EXPECT_EQ(QApplication::focusWidget(), &Panel());
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(MainPanelTest, MovingOverTheBackgroundRestoresTheImageButtons) {
    Panel();
    auto* button = Panel().Item<CImageButton>(ids::kVoiceButton);
    QTest::mouseMove(button, QPoint(5, 5));
    ASSERT_EQ(button->GetShown(), CImageButton::Shown::Hover);
    QTest::mouseMove(&Panel(), QPoint(600, 190));
    EXPECT_EQ(button->GetShown(), CImageButton::Shown::Normal);
}

// The farewell to the device is the session's, when the program ends: a
// panel that closes sends nothing, and drops nothing that waits to be sent.
TEST_F(MainPanelTest, ClosingThePanelSendsNothing) {
    Panel();
    Move(1016, 30);
    const std::vector<std::string> before = sink.writes;
    panel.reset();
    EXPECT_EQ(sink.writes, before);
}

TEST_F(MainPanelTest, TheBackgroundStaysCentredInALargerPanel) {
    Panel().resize(1100, 700);
    const QImage shot = Panel().grab().toImage();
    const QImage background(QStringLiteral(":/bitmaps/132.bmp"));
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(shot.pixel(70 + 5, 37 + 5), background.pixel(5, 5));
}

// Whatever a file or a device holds, the refresh shows it within each
// control's range, never sends, and leaves the choices of the selectors.
TEST_F(MainPanelTest, RefreshWithAnyBlockClampsWhatItShowsAndSendsNothing) {
    Panel();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        for (std::uint8_t& b : block.Bytes())
            b = static_cast<std::uint8_t>(byte(random));
        selectors.micToneSet = round % 2;
        selectors.output = round % 8;
        selectors.effectProgram = round % 3;
        Panel().RefreshPanel();
        for (const panel::FaderRow& row : panel::Faders()) {
            SCOPED_TRACE(row.id);
            const std::uint8_t stored =
                block[FieldOffset(row.field, panel::IndexOf(row.field, selectors))];
            const int pos = Fader(row.id)->GetPos();
            ASSERT_GE(pos, 0);
            ASSERT_LE(pos, panel::FaderMaximum(row));
            if (row.rule == panel::FaderRule::Limited)
                continue; // the maximum field may pull it down further
            EXPECT_EQ(pos, std::max(0, panel::PositionFromByte(row, stored)));
            // A readout shows the end of its range for a byte beyond it.
            const FieldFacts& facts = FactsOf(row.field);
            const auto shown =
                static_cast<std::uint8_t>(std::clamp<int>(stored, facts.min, facts.max));
            if (row.readout != 0) {
                EXPECT_EQ(Readout(row.readout)->GetText().toStdString(),
                          panel::DisplayText(row, shown));
            }
        }
    }
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(device.session.QueuedLive(), 0u);
}

TEST_F(MainPanelTest, RefreshLightsTheStoredChoicesAndShowsTheChosenSetProgramAndOutput) {
    Panel();
    block[FieldOffset(Field::MusicSource)] = 3;
    block[FieldOffset(Field::Phase)] = 1;
    block[FieldOffset(Field::NoiseGate)] = 1;
    block[FieldOffset(Field::EffectVolume, 2)] = 40;
    block[FieldOffset(Field::MusicLeftShare, 5)] = 33;
    block[FieldOffset(Field::MicToneMid, 1)] = 20;
    selectors.effectProgram = 2;
    selectors.output = 5;
    selectors.micToneSet = 1;
    Panel().RefreshPanel();
    EXPECT_TRUE(Shown(ids::kSourceVcdLit));
    for (int id : {ids::kSourceAutoLit, ids::kSourceVodLit, ids::kSourceDvdLit, ids::kSourceBgmLit,
                   ids::kSourceVcdPicture})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_TRUE(Shown(ids::kPhaseInvertedLit));
    EXPECT_TRUE(Shown(ids::kPhaseNormalPicture));
    EXPECT_FALSE(Shown(ids::kPhaseNormalLit));
    EXPECT_TRUE(Shown(ids::kNoiseGateOnPicture));
    EXPECT_FALSE(Shown(ids::kNoiseGateOffPicture));
    EXPECT_EQ(Fader(1024)->GetPos(), 59);
    EXPECT_EQ(Readout(1025)->GetText(), " -59");
    EXPECT_EQ(Fader(1002)->GetPos(), 66);
    EXPECT_EQ(Fader(1018)->GetPos(), 4);
    // The tone set pictures belong to the selector, not the block.
    EXPECT_TRUE(Shown(ids::kMic1Lit));
    EXPECT_FALSE(Fader(1001)->IsSwitchedOn());

    // A source without a picture leaves the pictures as they are.
    block[FieldOffset(Field::MusicSource)] = 7;
    Panel().RefreshPanel();
    EXPECT_TRUE(Shown(ids::kSourceVcdLit));
    EXPECT_TRUE(sink.writes.empty());
}

// A screen reader can name every control, reads the faders in their units
// and moves them, and meets each group of pictures once.
TEST_F(MainPanelTest, ScreenReaderNamesEveryControlAndReadsFadersInTheirUnits) {
    block[FieldOffset(Field::MicToneTreble, 0)] = 24;
    Panel();
    for (const pf::DialogItem& item : res::MainPanelTemplate().items) {
        const auto& inert = panel::InertControls();
        if (std::find(inert.begin(), inert.end(), item.id) != inert.end())
            continue;
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(pf::FindControl(&Panel(), item.id));
        ASSERT_NE(a, nullptr) << item.id;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << item.id;
    }

    QAccessibleInterface* treble = QAccessible::queryAccessibleInterface(Fader(1015));
    EXPECT_EQ(treble->role(), QAccessible::Slider);
    EXPECT_EQ(treble->text(QAccessible::Name), QStringLiteral("话筒音调 高音 (MIC 1 3 5)"));
    EXPECT_EQ(treble->text(QAccessible::Value), QStringLiteral("12 dB"));
    QAccessibleValueInterface* value = treble->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 12.0);
    EXPECT_EQ(value->minimumValue().toDouble(), -12.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 12.0);
    // Moving it through the interface is a move like any other: 0 dB is byte 12.
    value->setCurrentValue(0.0);
    QCoreApplication::sendPostedEvents();
    clock.Advance(20);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mictat", 25)});
    EXPECT_EQ(Readout(1017)->GetText(), QStringLiteral("   0"));

    struct Reading {
        int fader;
        const char* text;
        double value, minimum, maximum;
    };
    const Reading readings[] = {
        {1016, "0 dB", 0, -99, 0},  // microphone volume at its default top
        {1026, "关闭", 0, 0, 5},    // feedback suppression off
        {1027, "0 dB", 0, -80, 0},  // output volume
        {1002, "0 %", 0, 0, 99},    // a share
        {1006, "0 dB", 0, -12, 19}, // input volume: shown only
    };
    block[FieldOffset(Field::FeedbackSuppression)] = 0;
    Panel().RefreshPanel();
    for (const Reading& r : readings) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Fader(r.fader));
        EXPECT_EQ(a->text(QAccessible::Value), QString::fromUtf8(r.text)) << r.fader;
        EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), r.value) << r.fader;
        EXPECT_EQ(a->valueInterface()->minimumValue().toDouble(), r.minimum) << r.fader;
        EXPECT_EQ(a->valueInterface()->maximumValue().toDouble(), r.maximum) << r.fader;
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(Fader(1006))->state().readOnly);

    Click(ids::kMic2Picture);
    EXPECT_EQ(treble->text(QAccessible::Name), QStringLiteral("话筒音调 高音 (MIC 2 4 6)"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Fader(1027))->text(QAccessible::Name),
              QStringLiteral("输出音量 (低音输出)"));
    QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(Readout(1022));
    EXPECT_EQ(readout->role(), QAccessible::StaticText);
    EXPECT_EQ(readout->text(QAccessible::Value), QStringLiteral("0"));
    ASSERT_NE(readout->textInterface(), nullptr);
    EXPECT_EQ(readout->textInterface()->text(0, 10), QStringLiteral("0"));

    // The panel lists each group of pictures once and none of the pictures.
    QAccessibleInterface* host = QAccessible::queryAccessibleInterface(&Panel());
    QStringList groups;
    for (int i = 0; i < host->childCount(); ++i) {
        QAccessibleInterface* child = host->child(i);
        auto* control = qobject_cast<QWidget*>(child->object());
        ASSERT_NE(control, nullptr);
        const int id = pf::ControlId(control);
        EXPECT_EQ(panel::FindChoiceByPicture(id), nullptr) << id;
        for (const panel::ChoiceRow& row : panel::Choices())
            EXPECT_TRUE(row.lit == 0 || id != row.lit) << id;
        if (qobject_cast<CChoiceGroup*>(control) != nullptr)
            groups << child->text(QAccessible::Name);
    }
    EXPECT_EQ(groups, (QStringList{"话筒选择", "噪音门", "激励", "混响效果", "输入选择", "歌声消除",
                                   "变调", "输出选择", "相位"}));
    QAccessibleInterface* mics = nullptr;
    for (int i = 0; i < host->childCount(); ++i) {
        if (host->child(i)->text(QAccessible::Name) == QStringLiteral("话筒选择"))
            mics = host->child(i);
    }
    ASSERT_NE(mics, nullptr);
    ASSERT_EQ(mics->childCount(), 6);
    EXPECT_EQ(mics->child(1)->text(QAccessible::Name), QStringLiteral("MIC 2"));
    EXPECT_TRUE(mics->child(1)->state().checked);
    EXPECT_FALSE(mics->child(0)->state().checked);
    // Its press is a click on MIC 1: tone set 0 again, nothing sent.
    mics->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    Settle();
    EXPECT_EQ(selectors.micToneSet, 0);
    EXPECT_TRUE(mics->child(0)->state().checked);
    EXPECT_EQ(sink.writes.size(), 1u);
}

// Tab walks the panel section by section, left to right: every fader, field
// and list, and each group of pictures as one stop.
TEST_F(MainPanelTest, TabWalksTheSectionsWithOneStopPerGroup) {
    Panel();
    QApplication::setActiveWindow(&view);
    Fader(1015)->setFocus(Qt::TabFocusReason);
    auto stop = [] {
        QWidget* focus = QApplication::focusWidget();
        if (auto* group = qobject_cast<CChoiceGroup*>(focus))
            return group->accessibleName().toStdString();
        return std::to_string(pf::ControlId(focus));
    };
    std::vector<std::string> order{stop()};
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(stop());
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "1015", "1018",     "1020", "噪音门",   "激励", "1026",     "1016",
                         "1103", "混响效果", "1024", "输入选择", "1006", "歌声消除", "变调",
                         "1008", "1009",     "1010", "1012",     "1101", "输出选择", "1027",
                         "1001", "1002",     "1003", "1004",     "1005", "相位",     "1074",
                         "1075", "话筒选择", "1015"}));
}

} // namespace
} // namespace melvaro
