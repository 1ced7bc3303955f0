#pragma once

#include "platform/dialog_template.h"

#include <QWidget>

#include <functional>
#include <map>

#include "platform/window_message.h"

namespace melvaro::platform {

// How a dialog binds its own control classes to the controls of its template:
// by kind (every fader becomes the program's fader) or, where one control
// needs something else, by id; an id binding wins over a kind binding. The
// dialog layer consults the binder for every control it creates; an unbound
// control becomes the layer's plain control of its kind.
class ControlBinder {
public:
    using Factory = std::function<QWidget*(QWidget* parent, const DialogItem& item)>;

    // A new object of the program's class, owned by the dialog as its child.
    void Bind(int id, Factory factory);
    template <class T> void Bind(int id) {
        Bind(id, [](QWidget* parent, const DialogItem&) { return new T(parent); });
    }

    void BindKind(ControlKind kind, Factory factory);
    template <class T> void BindKind(ControlKind kind) {
        BindKind(kind, [](QWidget* parent, const DialogItem&) { return new T(parent); });
    }

    // An object the dialog already holds (a member): the layer places it.
    void Attach(int id, QWidget& control);

    bool IsBound(int id) const { return factories_.count(id) != 0; }
    bool IsKindBound(ControlKind kind) const { return kindFactories_.count(kind) != 0; }

    // The bound control for the item, or null when the id is unbound.
    QWidget* Create(QWidget* parent, const DialogItem& item) const;

private:
    std::map<int, Factory> factories_;
    std::map<ControlKind, Factory> kindFactories_;
};

// The control with this id of a dialog as the class it was bound to; null when
// there is no such control or it is of another class.
template <class T> T* ControlAs(const QWidget& dialog, int id) {
    return qobject_cast<T*>(FindControl(&dialog, id));
}

} // namespace melvaro::platform
