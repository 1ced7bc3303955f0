/*
 * Carries window messages inside one custom Qt event type. Posting queues a heap event, which Qt
 * owns and deletes after delivery. Sending delivers an event from the stack before returning, then
 * reads back the result the handler stored. Control ids sit in a table keyed by widget, which
 * NotifyParent uses to tell the parent which control sent a WM_COMMAND and FindControl uses to
 * look controls up.
 */
#include "platform/window_message.h"

#include <QCoreApplication>

#include "platform/object_table.h"

namespace melvaro::platform {

namespace {
// Control ids by control.
ObjectTable<int>& ControlIds() {
    static auto* ids = new ObjectTable<int>; // outlives every control
    return *ids;
}
} // namespace

WindowMessageEvent::WindowMessageEvent(const WindowMessage& message)
    : QEvent(Type()), message_(message) {}

QEvent::Type WindowMessageEvent::Type() {
    // Registered once, on first use. MessageWindow::event compares each event with this number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(QObject* target, std::uint32_t message, WParam wParam, LParam lParam) {
    if (target == nullptr)
        return;
    QCoreApplication::postEvent(target, new WindowMessageEvent({message, wParam, lParam}));
}

MsgResult SendMessage(QObject* target, std::uint32_t message, WParam wParam, LParam lParam) {
    if (target == nullptr)
        return 0;
    WindowMessageEvent event({message, wParam, lParam});
    QCoreApplication::sendEvent(target, &event);
    return event.Result();
}

void NotifyParent(QWidget* control, std::uint16_t code) {
    if (control == nullptr)
        return;
    // The id is cut to 16 bits for the low word, and the control pointer travels in lParam.
    SendMessage(control->parentWidget(), WM_COMMAND,
                MakeWParam(static_cast<std::uint16_t>(ControlId(control)), code),
                reinterpret_cast<LParam>(control));
}

void SetControlId(QWidget* control, int id) {
    ControlIds().Set(control, id);
}

int ControlId(const QWidget* control) {
    const int* id = ControlIds().Find(control);
    return id != nullptr ? *id : 0;
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (dialog == nullptr)
        return nullptr;
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Top-level windows parented to the dialog are skipped. An id of 0 also matches a child
        // that never had an id set.
        if (w != nullptr && !w->isWindow() && ControlId(w) == id)
            return w;
    }
    return nullptr;
}

} // namespace melvaro::platform
