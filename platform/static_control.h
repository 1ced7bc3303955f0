#pragma once

#include "platform/dialog_template.h"

#include <QImage>
#include <QLabel>

namespace melvaro::platform {

// The static control of dialog templates: a text or a picture. A picture
// static shows its image at the image's own size from its top-left corner, and
// grows or shrinks with each new image. With the notify style a left click
// reaches the parent as WM_COMMAND (id, STN_CLICKED) at button-down, and the
// second press of a double click as STN_DBLCLK. A notifying static keeps the
// mouse to itself; any other lets it through to the window below.
class StaticControl : public QLabel {
    Q_OBJECT

public:
    explicit StaticControl(QWidget* parent = nullptr);

    void SetNotify(bool notify);
    bool Notifies() const { return notify_; }

    // Shows the image (picture statics); a null image shows nothing and keeps the size.
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }

    // Called by the dialog layer once the control is placed: takes alignment and
    // notify style from the template. Classes that add styles of their own
    // override it and call the base first.
    virtual void ApplyTemplateStyles(const DialogItem& item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool notify_ = false;
    QImage image_;
};

} // namespace melvaro::platform
