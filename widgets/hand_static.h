#pragma once

#include "platform/static_control.h"

namespace melvaro {

// A picture static that shows the bitmap of its template unchanged and turns
// the pointer into a hand over it. The panels build their clickable toggle
// pictures from it; the click reaches the parent as STN_CLICKED.
class CHandStatic : public platform::StaticControl {
    Q_OBJECT

public:
    explicit CHandStatic(QWidget* parent = nullptr);
};

} // namespace melvaro
