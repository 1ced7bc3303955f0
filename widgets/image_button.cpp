/*
 * Switches a static control between three preloaded bitmaps as the mouse moves, presses and
 * releases over it. SetImages fills the three slots. Show records which slot is on screen and
 * hands that slot's bitmap to the base class. The mouse handlers pick a slot and then pass each
 * event on to the base class, while shown_ keeps repeated moves from setting the same picture
 * again.
 */
#include "widgets/image_button.h"

#include "platform/resources.h"

#include <QMouseEvent>

namespace melvaro {

namespace pf = platform;

CImageButton::CImageButton(QWidget* parent) : StaticControl(parent) {
    setCursor(pf::HandCursor());
    // Mouse tracking delivers move events without a held button, so the hover picture appears as
    // soon as the pointer moves over the control.
    setMouseTracking(true);
}

bool CImageButton::SetImages(unsigned normalId, int hoverId, int pressedId) {
    normal_ = pf::LoadBitmap(normalId);
    // The result starts from the normal bitmap alone; each explicitly given slot can only turn it
    // false, never back to true.
    bool ok = !normal_.isNull();
    auto load = [&](int id, QImage& slot) {
        if (id < 0) {
            slot = normal_; // a fallback, which does not count for the result
            return;
        }
        slot = pf::LoadBitmap(static_cast<unsigned>(id));
        ok = ok && !slot.isNull();
    };
    load(hoverId, hover_);
    load(pressedId, pressed_);
    return ok;
}

void CImageButton::Show(Shown which, const QImage& image) {
    shown_ = which;
    SetImage(image);
}

void CImageButton::ShowNormalImage() {
    if (shown_ != Shown::Normal)
        Show(Shown::Normal, normal_);
}

void CImageButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Show(Shown::Pressed, pressed_);
    StaticControl::mousePressEvent(event);
}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
    // Every move shows the hover picture, also with the button held down.
    if (shown_ != Shown::Hover)
        Show(Shown::Hover, hover_);
    StaticControl::mouseMoveEvent(event);
}

void CImageButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Show(Shown::Hover, hover_);
    StaticControl::mouseReleaseEvent(event);
}

} // namespace melvaro
