#include "platform/window_opacity.h"

#include <QWidget>

#include <algorithm>

namespace melvaro::platform {

// Blending is part of Qt's window handling, so there is no system library to
// load or free here: construction and destruction have nothing to do.
CWindowOpacity::CWindowOpacity() = default;
CWindowOpacity::~CWindowOpacity() = default;

void CWindowOpacity::MakeLayered(QWidget*) {
    // Every top-level Qt window can take an opacity; nothing to switch on first.
}

int CWindowOpacity::AlphaForPercent(int percent) {
    // Below 0 would wrap around to a nearly opaque byte; keep it at invisible.
    return std::clamp(percent, 0, 100) * 255 / 100;
}

int CWindowOpacity::SetOpacity(QWidget* window, int percent) {
    return SetLayeredAttributes(window, 0, AlphaForPercent(percent), kUseAlpha);
}

int CWindowOpacity::SetLayeredAttributes(QWidget* window, unsigned colourKey, int alpha,
                                         unsigned flags) {
    (void)colourKey; // no window of the program uses a colour key
    if (window == nullptr)
        return 0;
    if ((flags & kUseAlpha) != 0)
        window->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
    return 1;
}

} // namespace melvaro::platform
