#pragma once

#include <QObject>

#include <unordered_map>

namespace melvaro::platform {

// A value kept for an object, looked up by the object's address. Cheaper than
// a dynamic property, whose every read first searches the static property
// names of all the object's classes. An entry goes when its object does, so a
// later object made where it lay finds nothing. The UI thread only; a table
// must outlive its objects (keep it for the whole run).
template <class Value> class ObjectTable {
public:
    void Set(QObject* object, Value value) {
        if (values_.insert_or_assign(object, std::move(value)).second)
            QObject::connect(object, &QObject::destroyed,
                             [this](QObject* gone) { values_.erase(gone); });
    }

    void Erase(const QObject* object) { values_.erase(object); }

    // The object's value, or nullptr when it has none.
    const Value* Find(const QObject* object) const {
        const auto it = values_.find(object);
        return it == values_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<const QObject*, Value> values_;
};

} // namespace melvaro::platform
