#pragma once

#include "platform/window_message.h"

#include <QCoreApplication>
#include <QWidget>

#include <ostream>
#include <vector>

namespace melvaro::platform {
// Readable failures: (message, wParam, lParam) in hex.
inline void PrintTo(const WindowMessage& m, std::ostream* os) {
    *os << std::hex << "{0x" << m.message << ", 0x" << m.wParam << ", 0x" << m.lParam << "}"
        << std::dec;
}
} // namespace melvaro::platform

// A parent window that logs every window message it receives.
class MessageRecorder : public melvaro::platform::MessageWindow<QWidget> {
public:
    using MessageWindow::MessageWindow;

    std::vector<melvaro::platform::WindowMessage> messages;
    melvaro::platform::MsgResult answer = 0;

    // Delivers everything posted so far.
    static void Flush() { QCoreApplication::sendPostedEvents(); }

    std::vector<melvaro::platform::WindowMessage> Take() {
        Flush();
        auto taken = std::move(messages);
        messages.clear();
        return taken;
    }

protected:
    melvaro::platform::MsgResult
    OnWindowMessage(const melvaro::platform::WindowMessage& message) override {
        messages.push_back(message);
        return answer;
    }
};
