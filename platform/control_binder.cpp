/*
 * Keeps factories by control id and by control kind; Create tries the id first, then the kind, and
 * returns null when neither is bound.
 */
#include "platform/control_binder.h"

namespace melvaro::platform {

void ControlBinder::Bind(int id, Factory factory) {
    factories_[id] = std::move(factory);
}

void ControlBinder::BindKind(ControlKind kind, Factory factory) {
    kindFactories_[kind] = std::move(factory);
}

void ControlBinder::Attach(int id, QWidget& control) {
    QWidget* object = &control;
    // The attached control is reparented onto the dialog and returned itself; this replaces any
    // factory already bound to the id.
    factories_[id] = [object](QWidget* parent, const DialogItem&) {
        object->setParent(parent);
        return object;
    };
}

QWidget* ControlBinder::Create(QWidget* parent, const DialogItem& item) const {
    if (auto it = factories_.find(item.id); it != factories_.end())
        return it->second(parent, item);
    if (auto it = kindFactories_.find(item.kind); it != kindFactories_.end())
        return it->second(parent, item);
    return nullptr;
}

} // namespace melvaro::platform
