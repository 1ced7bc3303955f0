#pragma once

namespace melvaro {

// Where the view puts the main panel and the status strip, and how far it
// scrolls, for a desktop of W x H pixels and a panel of pw x ph pixels. Pure
// arithmetic, integer division as the layout has always truncated.
struct ViewLayout {
    int panelX, panelY;
    int stripX, stripY;
    int scrollWidth, scrollHeight;

    bool operator==(const ViewLayout&) const = default;
};

// The first layout, when the view is first shown.
constexpr ViewLayout InitialViewLayout(int W, int H, int pw, int /*ph*/) {
    ViewLayout l{};
    if (W <= 990) {
        l.panelX = 20;
        l.panelY = 20;
        l.stripX = 0;
        l.stripY = 665;
    } else {
        l.panelX = (W - pw) / 2 - 4;
        l.panelY = 20;
        l.stripX = (W - pw) / 2 - 29;
        l.stripY = 665;
        if (W <= 1024) {
            l.stripX = 0;
            l.stripY = 670;
        }
    }
    l.scrollWidth = W >= 1024 ? W - 35 : 1016;
    l.scrollHeight = H >= 768 ? H - 60 : 720;
    return l;
}

// The layout after the screen resolution changed.
constexpr ViewLayout DisplayChangeViewLayout(int W, int H, int pw, int ph) {
    ViewLayout l{};
    if (W <= 800) {
        l.panelX = 20;
        l.panelY = 25;
        l.stripX = 0;
        l.stripY = ph + 45;
    } else {
        l.panelX = (W - pw) / 2 - 10;
        l.panelY = 25;
        l.stripX = (W - pw) / 2 - 35;
        l.stripY = ph + 45;
    }
    l.scrollWidth = W >= 1024 ? W - 35 : 1016;
    l.scrollHeight = H >= 768 ? H - 60 : 720;
    return l;
}

} // namespace melvaro
