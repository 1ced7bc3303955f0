#pragma once

#include "platform/dialog_template.h"

#include <QWidget>

#include <functional>
#include <map>

namespace melvaro::platform {

// How a dialog binds its own control classes to the controls of its template,
// by control id. The dialog layer consults the binder for every control it
// creates; an unbound control becomes the layer's plain control of its kind.
class ControlBinder {
public:
    using Factory = std::function<QWidget*(QWidget* parent, const DialogItem& item)>;

    // A new object of the program's class, owned by the dialog as its child.
    void Bind(int id, Factory factory);
    template <class T> void Bind(int id) {
        Bind(id, [](QWidget* parent, const DialogItem&) { return new T(parent); });
    }

    // An object the dialog already holds (a member): the layer places it.
    void Attach(int id, QWidget& control);

    bool IsBound(int id) const { return factories_.count(id) != 0; }

    // The bound control for the item, or null when the id is unbound.
    QWidget* Create(QWidget* parent, const DialogItem& item) const;

private:
    std::map<int, Factory> factories_;
};

} // namespace melvaro::platform
