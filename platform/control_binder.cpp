#include "platform/control_binder.h"

namespace melvaro::platform {

void ControlBinder::Bind(int id, Factory factory) {
    factories_[id] = std::move(factory);
}

void ControlBinder::Attach(int id, QWidget& control) {
    QWidget* object = &control;
    factories_[id] = [object](QWidget* parent, const DialogItem&) {
        object->setParent(parent);
        return object;
    };
}

QWidget* ControlBinder::Create(QWidget* parent, const DialogItem& item) const {
    auto it = factories_.find(item.id);
    if (it == factories_.end())
        return nullptr;
    return it->second(parent, item);
}

} // namespace melvaro::platform
