#include "widgets/fader_ctrl.h"

#include "platform/raster.h"
#include "platform/resources.h"
#include "platform/window_message.h"
#include "widgets/widget_accessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace melvaro {

namespace pf = platform;

namespace {

QPoint ClientPoint(const QMouseEvent* event) {
    const QPointF p = event->position();
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

// The picture of an opaque fader starts white: AND-ing a switched-off fader's
// pictures onto it leaves the track as it is and merges the thumb into it.
constexpr QRgb kSurfaceBackground = 0xFFFFFFFFu;

} // namespace

CFaderCtrl::CFaderCtrl(QWidget* parent) : QWidget(parent) {
    setCursor(pf::HandCursor());
    setMouseTracking(true);
    // Tab reaches the fader; a click gives it the focus only while it is switched on.
    setFocusPolicy(Qt::TabFocus);
    InstallWidgetAccessibility();
}

void CFaderCtrl::SetReading(double origin, double step, std::function<QString(int)> text) {
    readingOrigin_ = origin;
    readingStep_ = step == 0.0 ? 1.0 : step;
    valueText_ = std::move(text);
}

int CFaderCtrl::ValueOfReading(double reading) const {
    return static_cast<int>(std::lround((reading - readingOrigin_) / readingStep_));
}

QString CFaderCtrl::ValueText() const {
    return valueText_ ? valueText_(value_) : QString::number(ReadingAt(value_));
}

void CFaderCtrl::StepReading(int steps) {
    if (!enabled_)
        return;
    KeyTo(value_ + (readingStep_ > 0 ? steps : -steps));
}

void CFaderCtrl::SetRangeMin(int minimum, bool redraw) {
    minimum_ = minimum;
    if (redraw)
        update();
}

void CFaderCtrl::SetRangeMax(int maximum, bool redraw) {
    maximum_ = maximum;
    if (redraw)
        update();
}

void CFaderCtrl::SetRange(int minimum, int maximum, bool redraw) {
    SetRangeMin(minimum, false);
    SetRangeMax(maximum, redraw);
}

void CFaderCtrl::SetPos(int value) {
    if (value > maximum_)
        value = maximum_;
    if (value < minimum_)
        value = minimum_;
    const bool changed = value != value_;
    value_ = value;
    update();
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, ReadingAt(value_));
        QAccessible::updateAccessibility(&event);
    }
}

void CFaderCtrl::SetMargins(int left, int top, int right, int bottom) {
    leftMargin_ = left;
    topMargin_ = top;
    rightMargin_ = right;
    bottomMargin_ = bottom;
}

void CFaderCtrl::SetEnabled(bool enable) {
    enabled_ = enable;
    if (!enable && dragging_)
        dragging_ = false;
    // A switched-off fader leaves the pointer as the window below shows it.
    if (enable)
        setCursor(pf::HandCursor());
    else
        unsetCursor();
    update();
}

FaderAxis CFaderCtrl::Axis() const {
    FaderAxis axis;
    axis.length = vertical_ ? trackHeight_ : trackWidth_;
    axis.thumb = vertical_ ? thumbHeight_ : thumbWidth_;
    axis.startMargin = vertical_ ? topMargin_ : leftMargin_;
    axis.endMargin = vertical_ ? bottomMargin_ : rightMargin_;
    axis.minimum = minimum_;
    axis.maximum = maximum_;
    return axis;
}

bool CFaderCtrl::SetImages(ImageSet& set, bool& hasActive, unsigned id, unsigned activeId,
                           bool transparent, pf::ColorRef colour, int pickX, int pickY) {
    set.image = pf::ToRasterFormat(pf::LoadBitmap(id));
    if (set.image.isNull())
        return false;
    if (transparent)
        set.mask = pf::BuildMask(set.image, colour, pickX, pickY);
    if (pf::ResourceNumber(activeId) != 0) {
        set.active = pf::ToRasterFormat(pf::LoadBitmap(activeId));
        if (set.active.isNull()) {
            set.image = QImage();
            if (transparent)
                set.mask = QImage();
            return false;
        }
        if (transparent)
            set.activeMask = pf::BuildMask(set.active, colour, pickX, pickY);
        hasActive = true;
    } else {
        hasActive = false;
    }
    return true;
}

bool CFaderCtrl::SetTrackImages(unsigned trackId, unsigned activeTrackId, bool transparent,
                                pf::ColorRef transparentColour, int pickX, int pickY) {
    if (pf::ResourceNumber(trackId) == 0) {
        trackLoaded_ = false;
        track_.Clear();
        return true;
    }
    if (!SetImages(track_, trackHasActive_, trackId, activeTrackId, transparent, transparentColour,
                   pickX, pickY))
        return false;
    trackWidth_ = track_.image.width();
    trackHeight_ = track_.image.height();
    resize(trackWidth_, trackHeight_);
    clientRect_ = QRect(0, 0, trackWidth_, trackHeight_);
    trackTransparent_ = transparent;
    trackLoaded_ = true;
    updateGeometry();
    return true;
}

bool CFaderCtrl::SetThumbImages(unsigned thumbId, unsigned activeThumbId, bool transparent,
                                pf::ColorRef transparentColour, int pickX, int pickY) {
    if (pf::ResourceNumber(thumbId) == 0) {
        thumbLoaded_ = false;
        thumb_.Clear();
        return true;
    }
    if (!SetImages(thumb_, thumbHasActive_, thumbId, activeThumbId, transparent, transparentColour,
                   pickX, pickY))
        return false;
    thumbWidth_ = thumb_.image.width();
    thumbHeight_ = thumb_.image.height();
    if (!trackLoaded_) {
        // Without a track the thumb travels over the whole client area.
        clientRect_ = rect();
        trackWidth_ = clientRect_.width();
        trackHeight_ = clientRect_.height();
    }
    thumbTransparent_ = transparent;
    thumbLoaded_ = true;
    return true;
}

void CFaderCtrl::DrawPart(QImage& picture, int x, int y, int w, int h, const QImage& image,
                          const QImage& mask, int sx, int sy, bool transparent) const {
    if (transparent) {
        pf::BitBlt(picture, x, y, w, h, mask, sx, sy, pf::RasterOp::SrcAnd);
        pf::BitBlt(picture, x, y, w, h, image, sx, sy, pf::RasterOp::SrcPaint);
    } else {
        pf::BitBlt(picture, x, y, w, h, image, sx, sy,
                   enabled_ ? pf::RasterOp::SrcCopy : pf::RasterOp::SrcAnd);
    }
}

QImage CFaderCtrl::StartPicture() {
    QImage picture(clientRect_.size(), QImage::Format_RGB32);
    QWidget* parent = parentWidget();
    if (trackLoaded_ && !trackTransparent_) {
        picture.fill(kSurfaceBackground);
        return picture;
    }
    // A see-through track (or none) shows the window behind the control. Qt
    // repaints that window under the control before every paint, so the picture
    // starts from it afresh: no earlier thumb or focus rectangle is left to undo.
    picture.fill(palette().color(QPalette::Window));
    if (parent != nullptr) {
        const QRect behind(mapToParent(clientRect_.topLeft()), clientRect_.size());
        parent->render(&picture, QPoint(), QRegion(behind), QWidget::DrawWindowBackground);
    }
    return picture;
}

QImage CFaderCtrl::Render() {
    if (clientRect_.isEmpty())
        return {};
    QImage picture = StartPicture();
    const int p = ThumbPixel();

    if (trackLoaded_) {
        if (trackHasActive_ && enabled_) {
            // The travelled part of the track shows the active picture.
            if (vertical_) {
                DrawPart(picture, 0, p, trackWidth_, trackHeight_ - p, track_.image, track_.mask, 0,
                         p, trackTransparent_);
                DrawPart(picture, 0, 0, trackWidth_, p, track_.active, track_.activeMask, 0, 0,
                         trackTransparent_);
            } else {
                DrawPart(picture, p, 0, trackWidth_ - p, trackHeight_, track_.image, track_.mask, p,
                         0, trackTransparent_);
                DrawPart(picture, 0, 0, p, trackHeight_, track_.active, track_.activeMask, 0, 0,
                         trackTransparent_);
            }
        } else {
            DrawPart(picture, 0, 0, trackWidth_, trackHeight_, track_.image, track_.mask, 0, 0,
                     trackTransparent_);
        }
    }

    if (thumbLoaded_) {
        const bool active = dragging_ && thumbHasActive_;
        const QImage& image = active ? thumb_.active : thumb_.image;
        const QImage& mask = active ? thumb_.activeMask : thumb_.mask;
        const int x = vertical_ ? leftMargin_ : p - thumbWidth_ / 2;
        const int y = vertical_ ? p - thumbHeight_ / 2 : topMargin_;
        DrawPart(picture, x, y, thumbWidth_, thumbHeight_, image, mask, 0, 0, thumbTransparent_);
    }

    focusRectShown_ = focusRectEnabled_ && hasFocus_ && enabled_;
    if (focusRectShown_)
        pf::DrawFocusRect(picture, QRect(QPoint(0, 0), clientRect_.size()));
    return picture;
}

void CFaderCtrl::paintEvent(QPaintEvent*) {
    const QImage picture = Render();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(clientRect_.topLeft(), picture);
}

QSize CFaderCtrl::sizeHint() const {
    if (!clientRect_.isEmpty())
        return clientRect_.size();
    return QWidget::sizeHint();
}

void CFaderCtrl::Post(std::uint32_t message, int lParam) {
    pf::PostMessage(parentWidget(), message, static_cast<pf::WParam>(pf::ControlId(this)),
                    static_cast<pf::LParam>(lParam));
}

void CFaderCtrl::DragTo(const QPoint& point) {
    const FaderAxis axis = Axis();
    const int p = FaderClampPixel(axis, AlongAxis(point) - grabOffset_);
    if (p != FaderValueToPixel(axis, value_)) {
        SetPos(FaderPixelToValue(axis, p));
        Post(pf::WM_FADER_TRACKING, value_);
    }
}

void CFaderCtrl::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !enabled_)
        return;
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    const QPoint point = ClientPoint(event);
    const int pixel = ThumbPixel();
    const int half = (vertical_ ? thumbHeight_ : thumbWidth_) / 2;
    // On the thumb the grip is kept, so the thumb does not jump; beside it the
    // thumb centre jumps to the pointer.
    grabOffset_ = std::abs(AlongAxis(point) - pixel) <= half ? AlongAxis(point) - pixel : 0;
    DragTo(point);
    update();
}

void CFaderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void CFaderCtrl::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint point = ClientPoint(event);
    if (!dragging_) {
        // After a drag ended by switching the fader off, Qt still routes the moves
        // of the held button here; only moves over the fader are hovering.
        if (rect().contains(point))
            Post(pf::WM_FADER_HOVER, 0);
        return;
    }
    DragTo(point);
}

void CFaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !enabled_)
        return;
    dragging_ = false;
    update();
    Post(pf::WM_FADER_CHANGED, value_);
}

void CFaderCtrl::KeyTo(int value) {
    SetPos(value);
    Post(pf::WM_FADER_CHANGED, value_);
}

void CFaderCtrl::keyPressEvent(QKeyEvent* event) {
    // The fader takes every key but Tab (which moves the focus on before it gets
    // here) and Esc. Hovering hands a fader the focus, so a fader that kept Esc
    // would leave a small panel with no key to close it once the mouse had
    // passed over a fader; Esc goes on to the dialog instead.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    event->accept();
    if (!enabled_)
        return;
    // Toward the top (or left) is value - 1. On a vertical fader Right goes
    // with Up, as on every other slider a keyboard user meets: the panels put
    // the highest level at the top, so Up and Right both make it louder.
    const int towardTop = vertical_ ? Qt::Key_Right : Qt::Key_Left;
    const int towardBottom = vertical_ ? Qt::Key_Left : Qt::Key_Right;
    const int key = event->key();
    int value = 0;
    if (key == Qt::Key_PageUp)
        value = value_ - pageStep_;
    else if (key == Qt::Key_PageDown)
        value = value_ + pageStep_;
    else if (key == Qt::Key_End)
        value = maximum_;
    else if (key == Qt::Key_Home)
        value = minimum_;
    else if (key == Qt::Key_Up || key == towardTop)
        value = value_ - 1;
    else if (key == Qt::Key_Down || key == towardBottom)
        value = value_ + 1;
    else
        return;
    KeyTo(value);
}

void CFaderCtrl::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A sideways wheel is another message, and a switched-off fader passes the
    // wheel on to the window below.
    if (!enabled_ || (delta.y() == 0 && delta.x() != 0)) {
        event->ignore();
        return;
    }
    event->accept();
    // One step per wheel message whatever its size; toward the user is +1.
    SetPos(delta.y() < 0 ? value_ + 1 : value_ - 1);
    Post(pf::WM_FADER_CHANGED, value_);
}

void CFaderCtrl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    hasFocus_ = true;
    update();
}

void CFaderCtrl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    hasFocus_ = false;
    update();
}

} // namespace melvaro
