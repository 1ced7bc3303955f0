// The output section: choosing outputs, the share faders and their keys, the
// crossover lists, the phase and the balloon readings.
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFrame>

#include "panels/output_switches.h"
#include "platform/skin_magic.h"
#include "res/main_panel_ids.h"
#include "tests/panels/main_panel_fixture.h"
#include "widgets/balloon_tip.h"

namespace melvaro::testing {
namespace {

namespace ids = res::main_panel;

constexpr int kClickable[8] = {1055, 1056, 1057, 1060, 1062, 1066, 1069, 1070};
constexpr int kLit[8] = {1054, 1065, 1058, 1059, 1061, 1067, 1068, 1071};
constexpr int kShareFaders[5] = {1001, 1002, 1003, 1004, 1005};

class OutputSectionTest : public PanelFixture {
protected:
    QComboBox* List(int id) { return Panel().Item<QComboBox>(id); }
    void SelectOutput(int output) { Click(kClickable[output]); }
};

// What each output lights and switches on, written out as the device's
// manual has it: left outputs take no right-hand signal, right outputs no
// left-hand one, the bass output only the music, and only it has lists.
TEST_F(OutputSectionTest, EachOutputLightsItselfAndSwitchesItsShares) {
    struct Case {
        int output;
        bool on[5]; // 1001 to 1005
        bool lists;
    };
    constexpr Case kCases[] = {
        {0, {true, true, false, true, false}, false}, {1, {true, false, true, false, true}, false},
        {2, {true, true, true, true, true}, false},   {3, {false, true, true, false, false}, true},
        {4, {true, true, false, true, false}, false}, {5, {true, false, true, false, true}, false},
        {6, {true, true, false, true, false}, false}, {7, {true, false, true, false, true}, false},
    };
    for (int k = 0; k < 8; ++k) {
        Byte(Field::OutputVolume, k) = static_cast<std::uint8_t>(10 + k);
        Byte(Field::MicShare, k) = static_cast<std::uint8_t>(20 + k);
        Byte(Field::EffectRightShare, k) = static_cast<std::uint8_t>(60 + k);
    }
    Panel();
    // At creation: the bass output, as its row says.
    EXPECT_TRUE(Shown(1059));
    EXPECT_FALSE(Shown(1060));

    for (int pass = 0; pass < 2; ++pass) { // there and back: nothing lingers
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.output);
            SelectOutput(c.output);
            EXPECT_EQ(selectors.output, c.output);
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(Shown(kLit[k]), k == c.output) << k;
                EXPECT_EQ(Shown(kClickable[k]), k != c.output) << k;
            }
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(Fader(kShareFaders[i])->IsSwitchedOn(), c.on[i]) << kShareFaders[i];
            EXPECT_TRUE(Fader(1027)->IsSwitchedOn());
            EXPECT_EQ(List(1074)->isEnabled(), c.lists);
            EXPECT_EQ(List(1075)->isEnabled(), c.lists);
            EXPECT_EQ(panel::ListsEnabled(c.output), c.lists);
            // The faders show this output's own bytes.
            EXPECT_EQ(Fader(1027)->GetPos(), 80 - (10 + c.output));
            EXPECT_EQ(Fader(1001)->GetPos(), 99 - (20 + c.output));
            EXPECT_EQ(Fader(1005)->GetPos(), 99 - (60 + c.output));
        }
    }
    // A lit picture does not react.
    Click(kLit[7]);
    EXPECT_EQ(selectors.output, 7);
    EXPECT_TRUE(sink.writes.empty()) << "choosing outputs sends nothing";
}

// Every output fader for every output: its key, the byte stored in that
// output's field only, and the value byte sent.
TEST_F(OutputSectionTest, EveryOutputFaderHasItsKeyPerOutput) {
    struct Row {
        int id;
        Field field;
        std::string prefix;
        int maximum;
    };
    const Row kRows[] = {
        {1027, Field::OutputVolume, "{chav", 80},     {1001, Field::MicShare, "{chaoa", 99},
        {1002, Field::MusicLeftShare, "{chaob", 99},  {1003, Field::MusicRightShare, "{chaoc", 99},
        {1004, Field::EffectLeftShare, "{chaod", 99}, {1005, Field::EffectRightShare, "{chaoe", 99},
    };
    Panel();
    for (int k = 0; k < 8; ++k) {
        SelectOutput(k);
        for (const Row& r : kRows) {
            SCOPED_TRACE(r.prefix + " output " + std::to_string(k));
            const ParameterBlock before = block;
            sink.writes.clear();
            const int v = 7 + k; // some place below the top
            Move(r.id, v);
            const int byte = r.maximum - v;
            EXPECT_EQ(Byte(r.field, k), byte);
            for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
                if (i != FieldOffset(r.field, k)) {
                    EXPECT_EQ(block[i], before[i]) << "byte " << i;
                }
            }
            const std::string key = r.prefix + static_cast<char>('a' + k);
            EXPECT_EQ(sink.writes, std::vector<std::string>{Command(key, byte + 1)});
            EXPECT_EQ(state.lastCommand, key);
            Move(r.id, v, platform::WM_FADER_CHANGED); // the release: already stored
            EXPECT_EQ(sink.writes.size(), 1u);
        }
    }
    // The top of the output volume is 0 dB: byte 80, value byte 81.
    Move(1027, 0);
    EXPECT_EQ(sink.writes.back(), Command("{chavh", 81));
}

TEST_F(OutputSectionTest, AuxiliaryTwoLeftSendsItsOwnMusicLeftKey) {
    SelectOutput(6);
    EXPECT_FALSE(Fader(1003)->IsSwitchedOn());
    EXPECT_FALSE(Fader(1005)->IsSwitchedOn());
    EXPECT_FALSE(List(1074)->isEnabled());
    Move(1002, 40);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{chaobg", 60)});
}

TEST_F(OutputSectionTest, HoverReadsTheChosenOutputsByte) {
    Byte(Field::OutputVolume, 3) = 60;   // −20 dB
    Byte(Field::MusicLeftShare, 5) = 99; // the top
    Byte(Field::EffectLeftShare, 5) = 0;
    Byte(Field::OutputVolume, 5) = 0; // the bottom
    Panel();
    auto* tip = Panel().findChild<CBalloonTip*>();
    ASSERT_NE(tip, nullptr);
    platform::SendMessage(&Panel(), platform::WM_FADER_HOVER, 1027);
    EXPECT_EQ(tip->GetText(), "-20 dB");
    SelectOutput(5);
    platform::SendMessage(&Panel(), platform::WM_FADER_HOVER, 1002); // switched off for 5
    EXPECT_FALSE(Fader(1002)->IsSwitchedOn());
    EXPECT_EQ(tip->GetText(), " 99 %");
    platform::SendMessage(&Panel(), platform::WM_FADER_HOVER, 1004);
    EXPECT_EQ(tip->GetText(), "  0 %");
    platform::SendMessage(&Panel(), platform::WM_FADER_HOVER, 1027);
    EXPECT_EQ(tip->GetText(), "-80 dB");
}

TEST_F(OutputSectionTest, CrossoverListsHoldTheirTextsAndSendTheIndex) {
    Byte(Field::HighPassPoint) = 4;
    Byte(Field::LowPassPoint) = 25;
    Panel();
    QComboBox* high = List(1074);
    QComboBox* low = List(1075);
    ASSERT_EQ(high->count(), 26);
    ASSERT_EQ(low->count(), 26);
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(high->itemText(i).size(), 11) << i;
        EXPECT_EQ(low->itemText(i).size(), 11) << i;
    }
    EXPECT_EQ(high->itemText(0), "OFF        ");
    EXPECT_EQ(high->itemText(1), "20.0     Hz");
    EXPECT_EQ(high->itemText(4), "23.7     Hz");
    EXPECT_EQ(high->itemText(25), "80.0     Hz");
    EXPECT_EQ(low->itemText(0), "80.0     Hz");
    EXPECT_EQ(low->itemText(4), "100.0    Hz");
    EXPECT_EQ(low->itemText(25), "335.0    Hz");
    EXPECT_EQ(high->currentIndex(), 4);
    EXPECT_EQ(low->currentText(), "335.0    Hz");
    // As the user picks: the keyboard on the closed list.
    high->setFocus();
    QTest::keyClick(high, Qt::Key_Home); // "OFF"
    Settle();
    low->setFocus();
    QTest::keyClick(low, Qt::Key_Up); // 315.0 Hz
    Settle();
    EXPECT_EQ(Byte(Field::HighPassPoint), 0);
    EXPECT_EQ(Byte(Field::LowPassPoint), 24);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{subl", 1), Command("{subh", 25)}));
    EXPECT_EQ(state.lastCommand, "{subh");
}

// The program's skin, loaded before the panel is built as the program does,
// draws the lists yellow on black, closed and dropped, at the height they
// have without it.
TEST_F(OutputSectionTest, TheSkinDrawsTheListsYellowOnBlackAtTheirPlainHeight) {
    const int plainHeight = List(1074)->height();
    panel.reset();
    struct SkinGuard {
        ~SkinGuard() { platform::UnloadSkin(); }
    } guard;
    ASSERT_TRUE(
        platform::LoadSkinFromResource(QStringLiteral("SKINMAGIC"), QStringLiteral("DEFAULT")));
    for (int id : {1074, 1075}) {
        SCOPED_TRACE(id);
        QComboBox* list = List(id);
        list->ensurePolished();
        EXPECT_EQ(list->findChild<QFrame*>(), nullptr)
            << "dropped part made before it is asked for";
        list->view()->ensurePolished();
        EXPECT_EQ(list->palette().color(QPalette::ButtonText), QColor(255, 255, 0));
        EXPECT_EQ(list->view()->palette().color(QPalette::Text), QColor(255, 255, 0));
        EXPECT_EQ(list->view()->palette().color(QPalette::Base), QColor(0, 0, 0));
        EXPECT_EQ(list->height(), plainHeight);
    }
}

TEST_F(OutputSectionTest, PhaseOnlyForTheBassOutput) {
    Panel();
    EXPECT_TRUE(Shown(ids::kPhaseNormalLit));
    EXPECT_TRUE(Shown(ids::kPhaseInvertedPicture));
    Click(ids::kPhaseInvertedPicture);
    EXPECT_EQ(Byte(Field::Phase), 1);
    EXPECT_FALSE(Shown(ids::kPhaseNormalLit));
    EXPECT_TRUE(Shown(ids::kPhaseNormalPicture));
    EXPECT_TRUE(Shown(ids::kPhaseInvertedLit));
    EXPECT_FALSE(Shown(ids::kPhaseInvertedPicture));
    Click(ids::kPhaseNormalPicture);
    EXPECT_EQ(Byte(Field::Phase), 0);
    EXPECT_TRUE(Shown(ids::kPhaseNormalLit));
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{phas", 2), Command("{phas", 1)}));

    SelectOutput(0);
    sink.writes.clear();
    Click(ids::kPhaseInvertedPicture);
    EXPECT_EQ(Byte(Field::Phase), 0);
    EXPECT_TRUE(Shown(ids::kPhaseNormalLit));
    EXPECT_FALSE(Shown(ids::kPhaseInvertedLit));
    EXPECT_TRUE(sink.writes.empty());
}

// Screen readers hear which output a fader edits and which faders are off;
// Tab walks the panel, taking in the fields after their volumes and the
// lists after the output faders.
TEST_F(OutputSectionTest, NamesFollowTheOutputAndTabReachesTheLists) {
    SelectOutput(6);
    auto name = [this](int id) {
        return QAccessible::queryAccessibleInterface(Control(id))->text(QAccessible::Name);
    };
    EXPECT_EQ(name(1027), QStringLiteral("输出音量 (辅助2输出 左)"));
    EXPECT_EQ(name(1002), QStringLiteral("音乐左声道音量成分 (辅助2输出 左)"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(Control(1003))->state().readOnly);
    EXPECT_EQ(name(kClickable[2]), QStringLiteral("中置输出"));
    // On Linux a list's name is its text; what it sets comes from its label.
    for (auto [id, caption] : {std::pair{1074, "高通频点"}, std::pair{1075, "低通频点"}}) {
        const auto labels =
            QAccessible::queryAccessibleInterface(Control(id))->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1) << id;
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), QString::fromUtf8(caption));
    }

    // The lists take the keyboard only while the bass output is shown.
    SelectOutput(3);
    QApplication::setActiveWindow(&view);
    Fader(1015)->setFocus();
    std::vector<int> order;
    for (int i = 0; i < 40; ++i) {
        const int id = platform::ControlId(QApplication::focusWidget());
        if (!order.empty() && id == order.front())
            break;
        order.push_back(id);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    std::string walk;
    for (int id : order)
        walk += std::to_string(id) + " ";
    EXPECT_NE(walk.find("1016 1103 "), std::string::npos) << walk;
    EXPECT_NE(walk.find("1012 1101 "), std::string::npos) << walk;
    // The phase pictures (one stop, a group without an id) lie before the lists.
    EXPECT_NE(walk.find("1005 0 1074 1075 "), std::string::npos) << walk;
}

} // namespace
} // namespace melvaro::testing
