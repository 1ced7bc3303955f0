/*
 * The static control is built on QLabel. The constructor sets top-left, word-wrapped plain text,
 * and ApplyTemplateStyles turns the template's centre, right and notify bits into an alignment and
 * a SetNotify call. The four mouse handlers check notify_: when it is set they accept the event
 * and notify the parent, and otherwise they pass the event to QLabel, which lets it through to the
 * window below.
 */
#include "platform/static_control.h"

#include "platform/window_message.h"

#include <QMouseEvent>
#include <QPixmap>

namespace melvaro::platform {

StaticControl::StaticControl(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

void StaticControl::SetNotify(bool notify) {
    notify_ = notify;
    // Turning notify off leaves mouse tracking on, but mouseMoveEvent then simply forwards the
    // extra move events to QLabel.
    if (notify)
        setMouseTracking(true);
}

void StaticControl::SetImage(const QImage& image) {
    image_ = image;
    if (image.isNull()) {
        // No resize follows clear(), so the control keeps the size of its last image.
        clear();
        return;
    }
    setPixmap(QPixmap::fromImage(image));
    resize(image.size());
}

void StaticControl::ApplyTemplateStyles(const DialogItem& item) {
    Qt::Alignment horizontal = Qt::AlignLeft;
    // Centre is tested before right, so an item carrying both bits is centred.
    if ((item.styles & style::kCenter) != 0)
        horizontal = Qt::AlignHCenter;
    else if ((item.styles & style::kRight) != 0)
        horizontal = Qt::AlignRight;
    setAlignment(horizontal | Qt::AlignTop);
    SetNotify((item.styles & style::kNotify) != 0);
}

// A static without the notify style is transparent to the mouse: its clicks
// fall through to the window below, as on the panels' bare background.
void StaticControl::mousePressEvent(QMouseEvent* event) {
    if (!notify_) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton)
        NotifyParent(this, STN_CLICKED);
}

void StaticControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!notify_) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton)
        NotifyParent(this, STN_DBLCLK);
}

} // namespace melvaro::platform

namespace melvaro::platform {

void StaticControl::mouseMoveEvent(QMouseEvent* event) {
    if (notify_)
        event->accept();
    else
        QLabel::mouseMoveEvent(event);
}

void StaticControl::mouseReleaseEvent(QMouseEvent* event) {
    if (notify_)
        event->accept();
    else
        QLabel::mouseReleaseEvent(event);
}

} // namespace melvaro::platform
