// The effect, pitch and voice panels, offscreen, with the program's own
// bitmaps: live commands go through a device session into a recording link,
// and the main panel opens the panels through the recording UI services.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include "device/field_table.h"
#include "device/protocol.h"
#include "panels/effect_dlg.h"
#include "panels/main_panel_dlg.h"
#include "panels/pitch_dlg.h"
#include "panels/voice_dlg.h"
#include "platform/fake_clock.h"
#include "platform/recording_ui_services.h"
#include "res/aux_panel_ids.h"
#include "res/main_panel_ids.h"
#include "tests/panels/main_panel_fixture.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"

namespace melvaro {
namespace {

namespace ids = res::aux_panel;
namespace pf = platform;

using testing::Command;
using testing::TestDevice;

// Each test gets a fake device whose session holds the parameter block and selectors, and whose
// recording link collects writes and timers. The effect panel is created lazily, on an owner
// window placed at a fixed position.
class AuxPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ResetParameters fills the block with defaults, for example pitch 5, before any panel
        // reads it.
        ResetParameters(block);
        owner.setGeometry(40, 30, 1200, 900);
        owner.show();
    }
    // `index` picks the program (0 to 2) for per-program fields.
    std::uint8_t& Byte(Field field, int index = 0) { return block[FieldOffset(field, index)]; }

    CEffectDlg& Effect() {
        // Created on first use, so a test can set bytes before the panel reads them. After
        // effect.reset(), the next call builds a new panel from the current block.
        if (!effect) {
            effect.emplace(&owner, device.session, block, selectors);
            effect->show();
        }
        return *effect;
    }
    CFaderCtrl* Fader(int id) { return Effect().Item<CFaderCtrl>(id); }
    CSegmentDisplay* Readout(int id) { return Effect().Item<CSegmentDisplay>(id); }
    bool Shown(const QWidget& dialog, int id) { return !pf::FindControl(&dialog, id)->isHidden(); }

    // A move as the fader reports it: its value, then its message.
    void Move(int id, int value, std::uint32_t message = pf::WM_FADER_TRACKING) {
        // The fader's position is set first because the handler reads the value it carries.
        // Flushing posted events runs the handler before the test checks anything.
        Fader(id)->SetPos(value);
        pf::PostMessage(&Effect(), message, static_cast<pf::WParam>(id), value);
        QCoreApplication::sendPostedEvents();
    }
    void Click(QWidget& dialog, int id) {
        QTest::mouseClick(pf::FindControl(&dialog, id), Qt::LeftButton, {}, QPoint(4, 4));
        QCoreApplication::sendPostedEvents();
    }

    // The small panels never pause; the clock only keeps the reply timers still.
    pf::FakeClock clock;
    // The device is declared before the references that bind to its session, since members are
    // built in declaration order.
    TestDevice device;
    TestDevice& sink = device;
    const ProtocolState& state = device.State();
    ParameterBlock& block = device.session.Block();
    panel::Selectors& selectors = device.session.CurrentSelectors();
    QWidget owner;
    std::optional<CEffectDlg> effect;
};

// Program 1 is the middle room, so the medium button gives way to its lit picture. Every reading
// shown comes from program 1's bytes. Byte 50 gives position 49 and "  50", byte 99 gives position
// 0, and tone bytes 0 and 48 land at the bottom and top. Opening sends nothing.
TEST_F(AuxPanelTest, EffectPanelOpensAtItsPlaceWithTheSelectedProgram) {
    selectors.effectProgram = 1;
    Byte(Field::EchoVolume, 1) = 50;
    Byte(Field::ReverbTime, 1) = 99;
    Byte(Field::EffectTreble, 1) = 0;
    Byte(Field::EffectBass, 1) = 48;
    Byte(Field::EchoVolume, 0) = 10; // another program's byte is not shown
    Effect();
    // The panel is placed at a fixed offset from the owner's frame.
    EXPECT_EQ(Effect().pos(), owner.frameGeometry().topLeft() + QPoint(356, 136));
    EXPECT_EQ(Effect().size(), QSize(648, 306));
    // The opacity is checked as an 8-bit alpha, 219 out of 255.
    EXPECT_EQ(qRound(Effect().windowOpacity() * 255), 219);
    EXPECT_TRUE(Effect().windowFlags() & Qt::FramelessWindowHint);

    EXPECT_TRUE(Shown(Effect(), ids::kLargeRoomButton));
    EXPECT_FALSE(Shown(Effect(), ids::kMediumRoomButton)) << "its lit picture shows";
    EXPECT_TRUE(Shown(Effect(), ids::kSmallRoomButton));

    EXPECT_EQ(Fader(ids::kEchoVolumeFader)->GetPos(), 49);
    EXPECT_EQ(Readout(ids::kEchoVolumeReadout)->GetText(), "  50");
    EXPECT_EQ(Fader(ids::kReverbTimeFader)->GetPos(), 0);
    EXPECT_EQ(Readout(ids::kEffectTrebleReadout)->GetText(), "-12.0");
    EXPECT_EQ(Fader(ids::kEffectTrebleFader)->GetPos(), 48) << "the bottom";
    EXPECT_EQ(Readout(ids::kEffectMidReadout)->GetText(), "0.0");
    EXPECT_EQ(Readout(ids::kEffectBassReadout)->GetText(), "12.0");
    EXPECT_EQ(Fader(ids::kEffectBassFader)->GetPos(), 0) << "the top";
    EXPECT_EQ(Readout(ids::kEchoDelayReadout)->GetSegmentColour(), 0x00FFFF00u);
    // Tone faders are switched off because their rows only show values.
    for (int id : {ids::kEffectTrebleFader, ids::kEffectMidFader, ids::kEffectBassFader})
        EXPECT_FALSE(Fader(id)->IsSwitchedOn()) << id;
    EXPECT_TRUE(Fader(ids::kEchoVolumeFader)->IsSwitchedOn());
    EXPECT_EQ(Fader(ids::kEchoVolumeFader)->size(), QSize(39, 127)) << "the track's size";
    EXPECT_EQ(Fader(ids::kEchoVolumeFader)->accessibleName(), "回声音量 (中房间)");
    EXPECT_TRUE(sink.writes.empty());

    // For a screen reader: a named dialog, the rooms one radio group, the
    // faders in their units.
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(&Effect());
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("混响效果"));
    QAccessibleInterface* rooms = nullptr;
    int pictures = 0;
    for (int i = 0; i < dialog->childCount(); ++i) {
        QAccessibleInterface* child = dialog->child(i);
        if (child->role() == QAccessible::Grouping)
            rooms = child;
        const int id = pf::ControlId(qobject_cast<QWidget*>(child->object()));
        // Counts children whose control ids fall in the room picture range. None may appear,
        // because the pictures are reached only through the rooms group.
        pictures += id >= ids::kLargeRoomLit && id <= ids::kSmallRoomButton ? 1 : 0;
    }
    EXPECT_EQ(pictures, 0) << "the room pictures are seen through their group only";
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(rooms->text(QAccessible::Name), QStringLiteral("房间"));
    ASSERT_EQ(rooms->childCount(), 3);
    EXPECT_EQ(rooms->child(2)->text(QAccessible::Name), QStringLiteral("小房间"));
    // Child 1 is checked because program 1 is selected.
    EXPECT_TRUE(rooms->child(1)->state().checked);
    EXPECT_FALSE(rooms->child(0)->state().checked);
    QAccessibleInterface* echo =
        QAccessible::queryAccessibleInterface(Fader(ids::kEchoVolumeFader));
    // The accessible value is in the field's units. Echo byte 50 reads "50 %", and treble byte 0
    // reads "-12.0 dB", with a top of 12 and steps of 0.5.
    EXPECT_EQ(echo->text(QAccessible::Value), QStringLiteral("50 %"));
    QAccessibleInterface* treble =
        QAccessible::queryAccessibleInterface(Fader(ids::kEffectTrebleFader));
    EXPECT_EQ(treble->text(QAccessible::Value), QStringLiteral("-12.0 dB"));
    EXPECT_EQ(treble->valueInterface()->maximumValue().toDouble(), 12.0);
    EXPECT_EQ(treble->valueInterface()->minimumStepSize().toDouble(), 0.5);
}

TEST_F(AuxPanelTest, EffectFadersAndRoomsStoreShowAndSend) {
    Effect();
    // Position 0 stores 99 and sends 100. The later CHANGED at 0 matches the stored byte, so it
    // sends nothing, and position 99 stores 0 and sends 1.
    Move(ids::kEchoVolumeFader, 0); // the top
    EXPECT_EQ(Byte(Field::EchoVolume, 0), 99);
    EXPECT_EQ(Readout(ids::kEchoVolumeReadout)->GetText(), "  99");
    Move(ids::kEchoVolumeFader, 0, pf::WM_FADER_CHANGED); // repeats the stored value: free
    Move(ids::kEchoVolumeFader, 99);                      // the bottom
    EXPECT_EQ(state.lastCommand, "{cvola");
    EXPECT_EQ(sink.timers.back(), std::make_pair(3, 800));

    // Picking the small room selects program 2, sends 3 (program + 1), and swaps which button
    // shows its lit picture. It also reloads every fader and readout from program 2's
    // still-default bytes.
    Click(Effect(), ids::kSmallRoomButton);
    EXPECT_EQ(selectors.effectProgram, 2);
    EXPECT_EQ(state.lastCommand, "{effi");
    EXPECT_FALSE(Shown(Effect(), ids::kSmallRoomButton));
    EXPECT_TRUE(Shown(Effect(), ids::kLargeRoomButton));
    EXPECT_EQ(Readout(ids::kEchoVolumeReadout)->GetText(), "   0") << "program 2's byte";
    EXPECT_EQ(Readout(ids::kEffectTrebleReadout)->GetText(), "0.0");

    // All four moves change program 2's bytes, position p storing 99 − p and sending 100 − p.
    // Delay 89 stores 10 and sends 11, repeat 0 sends 100, reverb volume 50 sends 50, and reverb
    // time 98 sends 2.
    Move(ids::kEchoDelayFader, 89);
    Move(ids::kEchoRepeatFader, 0);
    Move(ids::kReverbVolumeFader, 50);
    Move(ids::kReverbTimeFader, 98);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{cvola", 100), Command("{cvola", 1),
                                                     Command("{effi", 3), Command("{edelc", 11),
                                                     Command("{ecrec", 100), Command("{revvc", 50),
                                                     Command("{revtc", 2)}));
    EXPECT_EQ(Byte(Field::EchoDelay, 2), 10);
    // Program 0's echo volume still holds 0 from the move to the bottom.
    EXPECT_EQ(Byte(Field::EchoVolume, 0), 0);

    // Closing changes and sends nothing; reopening shows the same bytes.
    const ParameterBlock before = block;
    // The panel is rejected and destroyed. The next Fader() call builds a new panel that reads the
    // unchanged block, so reverb volume is at position 50 with "  49".
    Effect().reject();
    effect.reset();
    EXPECT_EQ(block, before);
    EXPECT_EQ(sink.writes.size(), 7u);
    EXPECT_EQ(Fader(ids::kReverbVolumeFader)->GetPos(), 50);
    EXPECT_EQ(Readout(ids::kReverbVolumeReadout)->GetText(), "  49");
}

// A byte beyond the range (from a file or the device) shows at the top;
// moving the fader to the top is a change, and stores and sends 99.
TEST_F(AuxPanelTest, AByteBeyondTheRangeIsCorrectedAtTheTop) {
    // 120 is beyond the 0–99 range, so the fader opens at the top. A CHANGED at that position
    // differs from the stored byte, so it stores and sends the maximum.
    Byte(Field::EchoVolume, 0) = 120;
    Effect();
    EXPECT_EQ(Fader(ids::kEchoVolumeFader)->GetPos(), 0);
    Move(ids::kEchoVolumeFader, 0, pf::WM_FADER_CHANGED);
    EXPECT_EQ(Byte(Field::EchoVolume, 0), 99);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{cvola", 100)});
}

TEST_F(AuxPanelTest, DisconnectedChangesLandInTheBlockAndNothingIsWritten) {
    // While disconnected, each change still updates the block and the protocol state's last
    // command, but the link receives no writes.
    device.Disconnect();
    Effect();
    Move(ids::kReverbVolumeFader, 30);
    // Position 30 stores 99 − 30 = 69.
    EXPECT_EQ(Byte(Field::ReverbVolume, 0), 69);
    EXPECT_EQ(Readout(ids::kReverbVolumeReadout)->GetText(), "  69");
    EXPECT_EQ(state.lastCommand, "{revva");
    Click(Effect(), ids::kMediumRoomButton);
    EXPECT_EQ(selectors.effectProgram, 1);
    EXPECT_EQ(state.lastCommand, "{effi");
    effect.reset();

    CPitchDlg pitch(&owner, device.session, block);
    pitch.show();
    // Pitch buttons carry the value id − 1111 (1116 gives 5, 1118 gives 7, 1120 gives 9).
    Click(pitch, 1118); // b2
    EXPECT_EQ(Byte(Field::KeyShift), 7);
    EXPECT_EQ(state.lastCommand, "{pitc");
    CVoiceDlg voice(&owner, device.session, block);
    voice.show();
    Click(voice, ids::kVoiceBoth);
    EXPECT_EQ(Byte(Field::VocalCancel), 4);
    EXPECT_EQ(state.lastCommand, "{voic");
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(AuxPanelTest, EffectPanelMouseHoverAndDrag) {
    Effect();
    QApplication::setActiveWindow(&Effect());
    // A hover message gives the focus to a fader, but a tone fader does not take it.
    pf::SendMessage(&Effect(), pf::WM_FADER_HOVER, ids::kReverbTimeFader);
    EXPECT_EQ(QApplication::focusWidget(), Fader(ids::kReverbTimeFader));
    pf::SendMessage(&Effect(), pf::WM_FADER_HOVER, ids::kEffectMidFader);
    EXPECT_EQ(QApplication::focusWidget(), Fader(ids::kReverbTimeFader)) << "the tone takes none";

    // The tone faders do not move under the mouse.
    CFaderCtrl* mid = Fader(ids::kEffectMidFader);
    // A click on a tone fader leaves it at 24, the default, because show-only faders ignore the
    // mouse.
    QTest::mousePress(mid, Qt::LeftButton, {}, QPoint(19, 120));
    QTest::mouseRelease(mid, Qt::LeftButton, {}, QPoint(19, 120));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(mid->GetPos(), 24);

    // A drag on the background moves the window; one on a fader moves the fader.
    const QPoint start = Effect().pos();
    QTest::mousePress(&Effect(), Qt::LeftButton, {}, QPoint(400, 20));
    // The move is built by hand so it carries the held left button. The drag from (400, 20) to
    // (430, 45) must move the window by (30, 25).
    QMouseEvent move(QEvent::MouseMove, QPointF(430, 45), Effect().mapToGlobal(QPointF(430, 45)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&Effect(), &move);
    QTest::mouseRelease(&Effect(), Qt::LeftButton, {}, QPoint(430, 45));
    EXPECT_EQ(Effect().pos(), start + QPoint(30, 25));
    CFaderCtrl* echo = Fader(ids::kEchoVolumeFader);
    // A click on a fader moves the fader instead of the window. The stored byte follows it as 99 −
    // position.
    QTest::mouseClick(echo, Qt::LeftButton, {}, QPoint(19, 10));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Effect().pos(), start + QPoint(30, 25));
    EXPECT_NE(echo->GetPos(), 99);
    EXPECT_EQ(Byte(Field::EchoVolume, 0), 99 - echo->GetPos());

    // Esc closes the panel even while a fader has the focus, and sends nothing.
    pf::SendMessage(&Effect(), pf::WM_FADER_HOVER, ids::kReverbTimeFader);
    ASSERT_EQ(QApplication::focusWidget(), Fader(ids::kReverbTimeFader));
    const std::size_t sent = sink.writes.size();
    // Esc reaches the panel even while a fader has the focus. It closes the panel without sending.
    QTest::keyClick(Fader(ids::kReverbTimeFader), Qt::Key_Escape);
    EXPECT_FALSE(Effect().isVisible());
    EXPECT_EQ(sink.writes.size(), sent);
}

TEST_F(AuxPanelTest, PitchRowSelectsStoresAndSendsEachClick) {
    CPitchDlg pitch(&owner, device.session, block);
    pitch.show();
    EXPECT_EQ(pitch.pos(), owner.frameGeometry().topLeft() + QPoint(396, 396));
    // The default byte 5 checks button 1116.
    EXPECT_TRUE(pitch.Button(1116)->isChecked()) << "RST, the default 5";
    Click(pitch, 1118); // b2
    EXPECT_EQ(Byte(Field::KeyShift), 7);
    EXPECT_TRUE(pitch.Button(1118)->isChecked());
    EXPECT_FALSE(pitch.Button(1116)->isChecked());
    // Unlike a fader repeat, clicking the chosen button again sends the value again.
    Click(pitch, 1118); // again: sent again
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{pitc", 7), Command("{pitc", 7)}));
    // After a pitch send, the last timer recorded is (3, 300), where a fader send left (3, 800).
    EXPECT_EQ(sink.timers.back(), std::make_pair(3, 300));

    // The arrow keys move along the row from the chosen button, choosing as
    // they go; for a screen reader the row is one radio group.
    QApplication::setActiveWindow(&pitch);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Grouping);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("变调"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&pitch)->text(QAccessible::Name),
              QStringLiteral("变调"));
    // Nine buttons run left to right from b4 to b2 and beyond. Left moves from b2 to b3 and raises
    // the value from 7 to 8, choosing and sending as it goes.
    ASSERT_EQ(row->childCount(), 9);
    EXPECT_EQ(row->child(0)->text(QAccessible::Name), QStringLiteral("b4")) << "left to right";
    EXPECT_EQ(row->child(0)->role(), QAccessible::RadioButton);
    EXPECT_TRUE(row->child(2)->state().checked) << "b2";
    EXPECT_TRUE(row->child(2)->state().focused);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left); // towards b3
    EXPECT_EQ(Byte(Field::KeyShift), 8);
    EXPECT_EQ(sink.writes.back(), Command("{pitc", 8));

    // Enter closes the panel and sends nothing.
    const std::size_t sent = sink.writes.size();
    // Return closes the panel without sending anything.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(pitch.isVisible());
    EXPECT_EQ(sink.writes.size(), sent);

    // A byte no button stands for leaves every button unchecked instead of picking one.
    Byte(Field::KeyShift) = 0; // from a file: no button stands for it
    CPitchDlg none(&owner, device.session, block);
    none.show();
    for (int id = ids::kPitchFirst; id <= ids::kPitchLast; ++id)
        EXPECT_FALSE(none.Button(id)->isChecked()) << id;
}

TEST_F(AuxPanelTest, VoiceRowSelectsStoresAndSends) {
    CVoiceDlg voice(&owner, device.session, block);
    voice.show();
    EXPECT_EQ(voice.pos(), owner.frameGeometry().topLeft() + QPoint(196, 396));
    EXPECT_TRUE(voice.Button(ids::kVoiceOff)->isChecked());
    EXPECT_EQ(voice.Button(ids::kVoiceBoth)->accessibleName(), "左--右");
    Click(voice, ids::kVoiceBoth);
    EXPECT_EQ(Byte(Field::VocalCancel), 4);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{voic", 4)});
    QApplication::setActiveWindow(&voice);
    QTest::keyClick(&voice, Qt::Key_Escape);
    EXPECT_FALSE(voice.isVisible());
    EXPECT_EQ(sink.writes.size(), 1u);

    // 9 is outside the voice values, so no button is checked.
    Byte(Field::VocalCancel) = 9;
    CVoiceDlg none(&owner, device.session, block);
    none.show();
    for (int id = ids::kVoiceOff; id <= ids::kVoiceBoth; ++id)
        EXPECT_FALSE(none.Button(id)->isChecked()) << id;
}

// The main panel's three picture buttons run the panels modally; after the
// effect panel the main panel shows the chosen program's effect volume.
TEST_F(AuxPanelTest, MainPanelButtonsOpenThePanels) {
    pf::RecordingUiServices ui;
    // Installs `ui` for this scope, so each modal panel run goes to onModal and not a real event
    // loop.
    pf::ScopedUiServices scoped(ui);
    Byte(Field::EffectVolume, 2) = 40;
    QWidget view;
    view.resize(1000, 700);
    CMainPanelDlg panel(&view, device.session);
    view.show();
    std::vector<std::string> opened;
    // Each modal panel is shown, clicked once, then rejected. The clicks still stored and sent
    // their values, since the panels send on each click and closing sends nothing.
    ui.onModal = [&](QDialog& dialog) {
        dialog.show();
        if (auto* effectPanel = dynamic_cast<CEffectDlg*>(&dialog)) {
            opened.push_back("effect");
            Click(*effectPanel, ids::kSmallRoomButton);
        } else if (auto* pitch = dynamic_cast<CPitchDlg*>(&dialog)) {
            opened.push_back("pitch");
            Click(*pitch, 1120);
        } else if (auto* voice = dynamic_cast<CVoiceDlg*>(&dialog)) {
            opened.push_back("voice");
            Click(*voice, ids::kVoiceLeft);
        }
        dialog.reject();
        return dialog.result();
    };
    for (int id : {res::main_panel::kEffectButton, res::main_panel::kPitchButton,
                   res::main_panel::kVoiceButton}) {
        QTest::mouseClick(pf::FindControl(&panel, id), Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"effect", "pitch", "voice"}));
    // The small room selected program 2, whose effect volume byte is 40. The main panel's fader
    // shows it at 99 − 40 = 59, with the readout " -59".
    EXPECT_EQ(panel.Item<CFaderCtrl>(res::main_panel::kEffectVolumeFader)->GetPos(), 59);
    EXPECT_EQ(panel.Item<CSegmentDisplay>(res::main_panel::kEffectVolumeReadout)->GetText(),
              " -59");
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{effi", 3), Command("{pitc", 9),
                                                     Command("{voic", 2)}));
}

} // namespace
} // namespace melvaro
