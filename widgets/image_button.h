#pragma once

#include "platform/static_control.h"

#include <QImage>

namespace melvaro {

// A picture button of three bitmaps: normal, hover (while the pointer moves
// over it) and pressed (while the left button is down). The parent switches it
// back to normal when the pointer moves over the parent's own background; the
// click reaches the parent as STN_CLICKED at button-down.
class CImageButton : public platform::StaticControl {
    Q_OBJECT

public:
    enum class Shown { Template, Normal, Hover, Pressed };

    explicit CImageButton(QWidget* parent = nullptr);

    // A negative hover or pressed id loads the normal bitmap into that slot.
    // True if the normal bitmap and every bitmap given explicitly loaded.
    // Shows nothing yet.
    bool SetImages(unsigned normalId, int hoverId, int pressedId);
    void ShowNormalImage();

    Shown GetShown() const { return shown_; }
    const QImage& NormalImage() const { return normal_; }
    const QImage& HoverImage() const { return hover_; }
    const QImage& PressedImage() const { return pressed_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Show(Shown which, const QImage& image);

    QImage normal_;
    QImage hover_;
    QImage pressed_;
    Shown shown_ = Shown::Template;
};

} // namespace melvaro
