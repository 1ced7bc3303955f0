#pragma once

class QWidget;

namespace melvaro::platform {

// See-through windows: the effect panel lets the main panel show through it.
// Where the window system cannot blend windows, they simply stay opaque.
class CWindowOpacity {
public:
    // Flag of SetLayeredAttributes: use the constant alpha (no colour key).
    static constexpr unsigned kUseAlpha = 2;

    CWindowOpacity();
    ~CWindowOpacity();
    CWindowOpacity(const CWindowOpacity&) = delete;
    CWindowOpacity& operator=(const CWindowOpacity&) = delete;

    void MakeLayered(QWidget* window);
    // percent above 100 counts as 100; returns what SetLayeredAttributes returns.
    int SetOpacity(QWidget* window, int percent);
    // alpha 0 (invisible) to 255 (opaque); returns 1 on success, 0 without a window.
    int SetLayeredAttributes(QWidget* window, unsigned colourKey, int alpha, unsigned flags);

    // The alpha SetOpacity asks for: percent * 255 / 100, whole numbers.
    static int AlphaForPercent(int percent);
};

} // namespace melvaro::platform
