/*
 * Checks the message layer: the fixed message numbers, and how a parameter word packs a control id
 * with a notification code. It also checks that posting queues messages for later delivery in
 * order, while sending runs the handler at once and returns its answer. Missing targets, widgets
 * with no handler and destroyed windows must cause no crash. The control-id registry that
 * NotifyParent and FindControl read from is covered too. Posted messages reach a MessageRecorder
 * only when the test takes or flushes them.
 */
#include "tests/platform/message_recorder.h"

#include "platform/window_message.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace pf = melvaro::platform;
using pf::WindowMessage;

TEST(WindowMessage, NumbersAreTheProgramsOwn) {
    EXPECT_EQ(pf::WM_USER, 0x0400u);
    // WM_USER + 9425 is 0x0400 + 9425 = 0x28D1, so the tracking, changed and hover messages are
    // three consecutive numbers.
    EXPECT_EQ(pf::WM_FADER_TRACKING, pf::WM_USER + 9425);
    EXPECT_EQ(pf::WM_FADER_CHANGED, 0x28D2u);
    EXPECT_EQ(pf::WM_FADER_HOVER, 0x28D3u);
    // The id fills the low word and the code the high word, so a result equal to the bare id shows
    // that STN_CLICKED packs as zero.
    EXPECT_EQ(pf::MakeWParam(1076, pf::STN_CLICKED), 1076u);
    EXPECT_EQ(pf::HighWord(pf::MakeWParam(1101, pf::EN_CHANGE)), pf::EN_CHANGE);
    EXPECT_EQ(pf::LowWord(pf::MakeWParam(1101, pf::EN_CHANGE)), 1101);
}

TEST(WindowMessage, PostedMessagesArriveLaterInOrderWithTheirPayload) {
    MessageRecorder window;
    pf::PostMessage(&window, pf::WM_FADER_TRACKING, 1015, 3);
    pf::PostMessage(&window, pf::WM_FADER_TRACKING, 1015, -4);
    pf::PostMessage(&window, pf::WM_FADER_CHANGED, 1015, 5);
    // Posting only queues; Take is what delivers the three messages and returns them, in posting
    // order.
    EXPECT_TRUE(window.messages.empty()) << "posting must not run the handler";
    const std::vector<WindowMessage> expected{{pf::WM_FADER_TRACKING, 1015, 3},
                                              {pf::WM_FADER_TRACKING, 1015, -4},
                                              {pf::WM_FADER_CHANGED, 1015, 5}};
    EXPECT_EQ(window.Take(), expected);
}

TEST(WindowMessage, SentMessageIsHandledBeforeTheCallReturnsWithTheAnswer) {
    MessageRecorder window;
    window.answer = 42;
    // The handler's answer comes back as SendMessage's return value, and the message is already
    // recorded when the call returns.
    EXPECT_EQ(pf::SendMessage(&window, pf::WM_USER + 7, 0x7B, 0), 42);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], (WindowMessage{pf::WM_USER + 7, 0x7B, 0}));
}

TEST(WindowMessage, NoTargetOrNoHandlerIsHarmless) {
    pf::PostMessage(nullptr, pf::WM_FADER_HOVER, 1, 0);
    EXPECT_EQ(pf::SendMessage(nullptr, pf::WM_FADER_HOVER, 1, 0), 0);
    QWidget plain;
    // A widget that does not handle messages answers 0, like a null target.
    EXPECT_EQ(pf::SendMessage(&plain, pf::WM_FADER_HOVER, 1, 0), 0);
    pf::PostMessage(&plain, pf::WM_FADER_HOVER, 1, 0);
    // Delivers the hover posted to the plain widget; the test passes if this does not crash.
    MessageRecorder::Flush();
}

TEST(WindowMessage, PostedMessagesToADestroyedWindowAreDropped) {
    auto* window = new MessageRecorder;
    pf::PostMessage(window, pf::WM_FADER_CHANGED, 1, 2);
    delete window;
    // The queued message still names the deleted window, so delivery has to notice that the target
    // is gone.
    MessageRecorder::Flush(); // must not crash
}

TEST(WindowMessage, NotifyParentSendsCommandWithIdAndCode) {
    MessageRecorder dialog;
    auto* control = new QLabel(&dialog);
    pf::SetControlId(control, 1063);
    // The command reaches the parent synchronously: the dialog's list holds it without any Take or
    // Flush.
    pf::NotifyParent(control, pf::STN_CLICKED);
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_EQ(dialog.messages[0].message, pf::WM_COMMAND);
    EXPECT_EQ(pf::LowWord(dialog.messages[0].wParam), 1063);
    EXPECT_EQ(pf::HighWord(dialog.messages[0].wParam), pf::STN_CLICKED);
    EXPECT_EQ(dialog.messages[0].lParam, reinterpret_cast<pf::LParam>(control));
}

TEST(WindowMessage, ControlsAreFoundByTheirId) {
    QWidget dialog;
    auto* a = new QLabel(&dialog);
    auto* b = new QLabel(&dialog);
    pf::SetControlId(a, 1001);
    pf::SetControlId(b, 1002);
    EXPECT_EQ(pf::FindControl(&dialog, 1002), b);
    EXPECT_EQ(pf::ControlId(a), 1001);
    EXPECT_EQ(pf::FindControl(&dialog, 999), nullptr);
    // A widget that was never given an id reads 0, and FindControl returns null for an id that no
    // child carries.
    EXPECT_EQ(pf::ControlId(&dialog), 0);
    pf::SetControlId(a, 1003);
    EXPECT_EQ(pf::ControlId(a), 1003) << "a new id replaces the old";

    // A control's id goes with it: nothing made after it inherits the id,
    // not even a control made where it lay.
    const void* where = b;
    delete b;
    bool reused = false;
    // Allocates repeatedly to raise the chance of landing at b's old address; every new label must
    // still read id 0.
    for (int i = 0; i < 64; ++i) {
        auto* later = new QLabel(&dialog);
        reused = reused || later == where;
        EXPECT_EQ(pf::ControlId(later), 0);
    }
    EXPECT_EQ(pf::FindControl(&dialog, 1002), nullptr);
    // Without address reuse the loop proves nothing about stale ids, so the test is skipped rather
    // than passed.
    if (!reused) // an allocator that holds freed memory back (a sanitizer's)
        GTEST_SKIP() << "no control was made where the deleted one lay";
}
