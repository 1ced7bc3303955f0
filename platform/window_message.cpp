#include "platform/window_message.h"

#include <QCoreApplication>
#include <QVariant>

#include <unordered_map>

namespace melvaro::platform {

namespace {
// Control ids by control. A dynamic property would cost a search of every
// static property name of the control's classes on each read, and an event on
// each write; an entry here goes when its control does. The UI thread only.
std::unordered_map<const QObject*, int>& ControlIds() {
    static auto* ids = new std::unordered_map<const QObject*, int>; // outlives every control
    return *ids;
}
} // namespace

WindowMessageEvent::WindowMessageEvent(const WindowMessage& message)
    : QEvent(Type()), message_(message) {}

QEvent::Type WindowMessageEvent::Type() {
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
    SendMessage(control->parentWidget(), WM_COMMAND,
                MakeWParam(static_cast<std::uint16_t>(ControlId(control)), code),
                reinterpret_cast<LParam>(control));
}

void SetControlId(QWidget* control, int id) {
    if (ControlIds().insert_or_assign(control, id).second)
        QObject::connect(control, &QObject::destroyed,
                         [](QObject* gone) { ControlIds().erase(gone); });
}

int ControlId(const QWidget* control) {
    if (control == nullptr)
        return 0;
    const auto it = ControlIds().find(control);
    return it == ControlIds().end() ? 0 : it->second;
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (dialog == nullptr)
        return nullptr;
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w != nullptr && !w->isWindow() && ControlId(w) == id)
            return w;
    }
    return nullptr;
}

} // namespace melvaro::platform
