#pragma once

#include <QEvent>
#include <QWidget>

#include <cstdint>

namespace melvaro::platform {

// A window message: a number and two parameters, as the program's windows
// exchange them. Numbers are kept as the program has always used them, so
// that message tables, logs and the panels agree.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MsgResult = std::intptr_t;

inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;

// Fader notifications, posted to the fader's parent with the control id in wParam.
inline constexpr std::uint32_t WM_FADER_TRACKING = 0x28D1; // WM_USER + 9425
inline constexpr std::uint32_t WM_FADER_CHANGED = 0x28D2;  // WM_USER + 9426
inline constexpr std::uint32_t WM_FADER_HOVER = 0x28D3;    // WM_USER + 9427

// Notification codes carried in the high word of a WM_COMMAND wParam.
inline constexpr std::uint16_t STN_CLICKED = 0;
inline constexpr std::uint16_t STN_DBLCLK = 1;
inline constexpr std::uint16_t BN_CLICKED = 0;
inline constexpr std::uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr std::uint16_t EN_CHANGE = 0x0300;
inline constexpr std::uint16_t CBN_SELCHANGE = 1;

constexpr WParam MakeWParam(std::uint16_t low, std::uint16_t high) {
    return static_cast<WParam>(low) | (static_cast<WParam>(high) << 16);
}
constexpr std::uint16_t LowWord(WParam w) {
    return static_cast<std::uint16_t>(w & 0xFFFF);
}
constexpr std::uint16_t HighWord(WParam w) {
    return static_cast<std::uint16_t>((w >> 16) & 0xFFFF);
}

struct WindowMessage {
    std::uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;

    friend bool operator==(const WindowMessage&, const WindowMessage&) = default;
};

// The one Qt event type that carries a window message.
class WindowMessageEvent : public QEvent {
public:
    explicit WindowMessageEvent(const WindowMessage& message);

    static QEvent::Type Type();

    const WindowMessage& Message() const { return message_; }
    MsgResult Result() const { return result_; }
    void SetResult(MsgResult result) { result_ = result; }

private:
    WindowMessage message_;
    MsgResult result_ = 0;
};

// Queued for the target's thread; returns at once. A null target gets nothing
// (a control without a parent window posts into the void).
void PostMessage(QObject* target, std::uint32_t message, WParam wParam = 0, LParam lParam = 0);

// Handled before the call returns; the answer of the target's handler, or 0
// when there is no target or it does not handle window messages.
MsgResult SendMessage(QObject* target, std::uint32_t message, WParam wParam = 0, LParam lParam = 0);

// Sends WM_COMMAND with (id, code) to the control's parent window.
void NotifyParent(QWidget* control, std::uint16_t code);

// Dialog control ids live on the widget, as the window system kept them on the window.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);               // 0 when none was set
QWidget* FindControl(const QWidget* dialog, int id); // direct children only; null if none

// A window that takes window messages: derive from MessageWindow<QWidget> (or
// any other widget class) and override OnWindowMessage.
template <class Base> class MessageWindow : public Base {
public:
    using Base::Base;

protected:
    virtual MsgResult OnWindowMessage(const WindowMessage& message) {
        (void)message;
        return 0;
    }

    bool event(QEvent* e) override {
        if (e->type() == WindowMessageEvent::Type()) {
            auto* m = static_cast<WindowMessageEvent*>(e);
            m->SetResult(OnWindowMessage(m->Message()));
            return true;
        }
        return Base::event(e);
    }
};

} // namespace melvaro::platform
