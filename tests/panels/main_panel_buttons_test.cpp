// Music source, noise gate, exciter and the two maximum-volume fields.
#include <QFocusEvent>

#include "platform/fonts.h"
#include "res/main_panel_ids.h"
#include "tests/panels/main_panel_fixture.h"
#include "widgets/number_edit.h"

namespace melvaro::testing {
namespace {

namespace ids = res::main_panel;

const QString kRangeBox = QStringLiteral("请输入-24---0范围的数");

// Boxes that take the focus while they are up, as a real one does.
struct FocusTakingUi : platform::RecordingUiServices {
    QWidget* takes = nullptr;
    platform::BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& title,
                                   platform::BoxIcon icon, platform::BoxButtons buttons) override {
        takes->setFocus();
        return RecordingUiServices::MessageBox(parent, text, title, icon, buttons);
    }
};

class ButtonsTest : public PanelFixture {
protected:
    CNumberEdit* Field(int id) { return Panel().Item<CNumberEdit>(id); }

    // Typing into a field, key by key, as the user does.
    void Type(int id, const QString& keys) {
        QApplication::setActiveWindow(&view);
        Field(id)->setFocus();
        Field(id)->selectAll();
        QTest::keyClicks(Field(id), keys);
        Settle();
    }
    // A click on the bare background takes the focus from the field.
    void ClickBackground() {
        QTest::mouseClick(&Panel(), Qt::LeftButton, {}, QPoint(900, 190));
        Settle();
    }
};

TEST_F(ButtonsTest, MusicSourceLightsOneAndSendsItsNumber) {
    constexpr int kClickable[5] = {1028, 1030, 1033, 1035, 1037};
    constexpr int kLit[5] = {1029, 1032, 1034, 1036, 1038};
    Panel();
    EXPECT_TRUE(Shown(1029)); // 自动 at creation
    for (int k : {1, 4, 0, 3, 2}) {
        SCOPED_TRACE(k);
        sink.writes.clear();
        Click(kClickable[k]);
        EXPECT_EQ(Byte(melvaro::Field::MusicSource), k);
        EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{musi", k + 1)});
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Shown(kLit[i]), i == k) << i;
            EXPECT_EQ(Shown(kClickable[i]), i != k) << i;
        }
    }
    sink.writes.clear();
    Click(kLit[2]); // lit pictures do not react
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(ButtonsTest, NoiseGateSwitchesAndExciterOnlySwapsPictures) {
    Panel();
    Click(ids::kNoiseGateOffPicture);
    EXPECT_EQ(Byte(melvaro::Field::NoiseGate), 1);
    EXPECT_FALSE(Shown(ids::kNoiseGateOffPicture));
    EXPECT_TRUE(Shown(ids::kNoiseGateOnPicture));
    Click(ids::kNoiseGateOnPicture);
    EXPECT_EQ(Byte(melvaro::Field::NoiseGate), 0);
    EXPECT_TRUE(Shown(ids::kNoiseGateOffPicture));
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{nosg", 2), Command("{nosg", 1)}));

    sink.writes.clear();
    const ParameterBlock before = block;
    Click(ids::kExciterOffPicture);
    EXPECT_FALSE(Shown(ids::kExciterOffPicture));
    EXPECT_TRUE(Shown(ids::kExciterOnPicture));
    Click(ids::kExciterOnPicture);
    EXPECT_TRUE(Shown(ids::kExciterOffPicture));
    EXPECT_FALSE(Shown(ids::kExciterOnPicture));
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(block, before);
}

TEST_F(ButtonsTest, FieldsAreYellowArialAndShowTheMaximum) {
    Byte(melvaro::Field::MicMaxVolume) = 14;
    Panel();
    EXPECT_EQ(Field(ids::kMicMaxField)->text(), "-10");
    EXPECT_EQ(Field(ids::kMusicMaxField)->text(), "0");
    EXPECT_EQ(Field(ids::kMicMaxField)->GetBkColor(), 0x0000FFFFu);
    EXPECT_EQ(Field(ids::kMicMaxField)->GetTextColor(), 0x00000000u);
    const QFont arial = platform::MakeFont({QStringLiteral("Arial"), 16, 700});
    EXPECT_EQ(Field(ids::kMusicMaxField)->font(), arial);
    EXPECT_EQ(Field(ids::kMicMaxField)->font(), arial);
    EXPECT_TRUE(sink.writes.empty()) << "setting the texts sends nothing";
}

// Typed key by key: each text is taken as it stands; a number outside −24
// to 0 is refused with the box and becomes 0; the device hears of it only
// when the field loses the focus.
TEST_F(ButtonsTest, TypingAMaximumStoresAsItGoesAndSendsOnLeaving) {
    Panel();
    Type(ids::kMicMaxField, "-3");
    EXPECT_EQ(Byte(melvaro::Field::MicMaxVolume), 21);
    EXPECT_TRUE(ui.boxes.empty());
    QTest::keyClicks(Field(ids::kMicMaxField), "0"); // "-30"
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, kRangeBox);
    EXPECT_EQ(ui.boxes[0].title, "错误");
    EXPECT_EQ(ui.boxes[0].buttons, platform::BoxButtons::Ok);
    EXPECT_EQ(Field(ids::kMicMaxField)->text(), "0");
    EXPECT_EQ(Byte(melvaro::Field::MicMaxVolume), 24);
    Settle();
    EXPECT_TRUE(sink.writes.empty());
    ClickBackground();
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mivx", 25)});
    EXPECT_EQ(state.lastCommand, "{mivx");
}

// A real box takes the focus from the field while it is up: the refused
// number never goes out, the 0 that replaces it does, once.
TEST_F(ButtonsTest, TheBoxTakingTheFocusSendsOnlyTheReplacement) {
    FocusTakingUi focusTaking;
    platform::ScopedUiServices scoped(focusTaking);
    focusTaking.takes = &Panel();
    Type(ids::kMicMaxField, "-30");
    EXPECT_EQ(focusTaking.boxes.size(), 1u);
    EXPECT_EQ(Byte(melvaro::Field::MicMaxVolume), 24);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mivx", 25)});
}

// A refresh that refuses the music maximum while the microphone maximum
// has the focus: the box takes the focus from the microphone field, and it
// is the microphone maximum that goes out, under its own key.
TEST_F(ButtonsTest, TheBoxTakingTheFocusFromTheOtherFieldSendsThatField) {
    FocusTakingUi focusTaking;
    platform::ScopedUiServices scoped(focusTaking);
    focusTaking.takes = &Panel();
    Type(ids::kMicMaxField, "-5");
    ASSERT_TRUE(Field(ids::kMicMaxField)->hasFocus());
    Byte(melvaro::Field::MusicMaxVolume) = 30; // beyond the range
    Panel().RefreshPanel();
    Settle();
    EXPECT_EQ(focusTaking.boxes.size(), 1u);
    EXPECT_EQ(Byte(melvaro::Field::MusicMaxVolume), 24);
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mivx", 20)});
    EXPECT_EQ(state.lastCommand, "{mivx");
}

// A menu or list popping up over a field takes the keyboard only while it
// is open: nothing is sent then, and the field still sends when it really
// loses the focus.
TEST_F(ButtonsTest, APopupOverAFieldIsNoLossOfFocus) {
    Type(ids::kMicMaxField, "-5");
    // What the field hears when a menu or a list opens over it, and when it
    // closes again.
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(Field(ids::kMicMaxField), &out);
    QFocusEvent in(QEvent::FocusIn, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(Field(ids::kMicMaxField), &in);
    Settle();
    EXPECT_TRUE(sink.writes.empty());
    ClickBackground();
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mivx", 20)});
}

TEST_F(ButtonsTest, LeadingNumberRules) {
    struct Case {
        QString text;
        int byte;
        bool box;
    };
    const Case kCases[] = {
        {"", 24, false},     {"-", 24, false},
        {"  -7", 17, false}, {"-24", 0, false},
        {"-0", 24, false},   {"-12abc", 12, false},
        {"-25", 24, true},   {"5", 24, true},
        {"+1", 24, true},    {"-99999999999999999999", 24, true},
    };
    Panel();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        Byte(melvaro::Field::MusicMaxVolume) = 3;
        ui.boxes.clear();
        Field(ids::kMusicMaxField)->setText(c.text);
        EXPECT_EQ(Byte(melvaro::Field::MusicMaxVolume), c.byte);
        EXPECT_EQ(ui.boxes.size(), c.box ? 1u : 0u);
    }
    EXPECT_TRUE(sink.writes.empty());
}

// A lower maximum pulls a volume fader that lies above it down on the
// screen; the volume parameter keeps its value and only the maximum is sent.
TEST_F(ButtonsTest, ALowerMaximumPullsTheVolumeFaderDown) {
    Panel();
    Move(ids::kMusicVolumeFader, 5);
    ASSERT_EQ(Byte(melvaro::Field::MusicVolume), 75);
    sink.writes.clear();
    Type(ids::kMusicMaxField, "-10");
    EXPECT_EQ(Fader(ids::kMusicVolumeFader)->GetPos(), 10);
    EXPECT_EQ(Readout(ids::kMusicVolumeReadout)->GetText(), " -10");
    EXPECT_EQ(Byte(melvaro::Field::MusicVolume), 75);
    EXPECT_EQ(Byte(melvaro::Field::MusicMaxVolume), 14);
    ClickBackground();
    EXPECT_EQ(sink.writes, std::vector<std::string>{Command("{mcvx", 15)});

    // A fader below the maximum stays where it is.
    Move(ids::kMicVolumeFader, 40);
    Type(ids::kMicMaxField, "-20");
    EXPECT_EQ(Fader(ids::kMicVolumeFader)->GetPos(), 40);
}

// Tab leaves the field too, and every loss of focus sends, changed or not.
TEST_F(ButtonsTest, EveryLossOfFocusSendsTheMaximum) {
    Panel();
    Type(ids::kMicMaxField, "");
    QTest::keyClick(Field(ids::kMicMaxField), Qt::Key_Tab);
    Settle();
    QApplication::setActiveWindow(&view);
    Field(ids::kMicMaxField)->setFocus();
    ClickBackground();
    EXPECT_EQ(sink.writes, (std::vector<std::string>{Command("{mivx", 25), Command("{mivx", 25)}));
}

// A refresh writes the fields, which validates the maximums again and pulls
// a volume above its maximum down on the screen, every time.
TEST_F(ButtonsTest, RefreshFillsTheFieldsAndPullsVolumesDown) {
    Panel();
    Byte(melvaro::Field::MicMaxVolume) = 14;
    Byte(melvaro::Field::MicVolume) = 99;
    Byte(melvaro::Field::MusicMaxVolume) = 30;
    for (int pass = 0; pass < 2; ++pass) { // the second time the texts stay the same
        SCOPED_TRACE(pass);
        ui.boxes.clear();
        Panel().RefreshPanel();
        EXPECT_EQ(Field(ids::kMicMaxField)->text(), "-10");
        EXPECT_EQ(Fader(ids::kMicVolumeFader)->GetPos(), 10);
        EXPECT_EQ(Readout(ids::kMicVolumeReadout)->GetText(), " -10");
        EXPECT_EQ(Byte(melvaro::Field::MicVolume), 99);
        EXPECT_EQ(Field(ids::kMusicMaxField)->text(), pass == 0 ? "0" : "  0");
        EXPECT_EQ(Byte(melvaro::Field::MusicMaxVolume), 24);
        ASSERT_EQ(ui.boxes.size(), pass == 0 ? 1u : 0u);
        if (pass == 0) {
            EXPECT_EQ(ui.boxes[0].text, kRangeBox);
        }
    }
    EXPECT_TRUE(sink.writes.empty());
}

// The field losing its focus as the panel closes sends nothing; the program's
// farewell (the session's) is all the device hears.
TEST_F(ButtonsTest, ClosingWithTheFocusInAFieldSaysOnlyGoodbye) {
    Type(ids::kMicMaxField, "-5");
    panel.reset();
    device.session.Farewell();
    EXPECT_EQ(sink.writes, std::vector<std::string>{"{exit}"});
}

TEST_F(ButtonsTest, ImageButtonsShowHoverAndPressedImages) {
    Panel();
    for (int id : {ids::kEffectButton, ids::kVoiceButton, ids::kPitchButton}) {
        QWidget* button = Control(id);
        QTest::mouseMove(button, QPoint(5, 5));
        const QImage hover = button->grab().toImage();
        QTest::mouseMove(&Panel(), QPoint(900, 190));
        const QImage normal = button->grab().toImage();
        EXPECT_NE(hover, normal) << id;
    }
}

} // namespace
} // namespace melvaro::testing
