/*
 * Drives the balloon popup with two timer ids on one timer set. ShowTip stores text and anchor and
 * arms the show timer; when it fires, OnTimer masks, sizes and places the window from one
 * BalloonShape and switches to the watch timer, which hides the balloon once the pointer leaves
 * the anchor. RelayMessage, also reached through eventFilter, hides it sooner on a move or a
 * button press. Painting goes through the static PaintBalloon, which draws the shared picture and
 * then the text.
 */
#include "widgets/balloon_tip.h"

#include "platform/fonts.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace melvaro {

// Every timer id is routed to OnTimer; the tip shows without taking focus from its owner.
CBalloonTip::CBalloonTip() : timers_([this](int id) { OnTimer(id); }) {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(platform::DefaultGuiFont());
}

// The timers' callback captures this, so both are stopped before the widget goes.
CBalloonTip::~CBalloonTip() {
    timers_.KillAll();
}

bool CBalloonTip::CreateTip(QWidget* parent) {
    // The flags are passed again because reparenting resets a widget's window flags.
    setParent(parent, Qt::ToolTip | Qt::FramelessWindowHint);
    setFont(platform::DefaultGuiFont());
    hide();
    return true;
}

void CBalloonTip::ShowTip(const QString& text, std::optional<QPoint> point) {
    // Without a point the anchor is where the pointer is now, not when the delay ends.
    anchor_ = point ? *point : QCursor::pos();
    text_ = text;
    timers_.Set(kShowTimer, delay_);
}

BalloonShape CBalloonTip::Shape() const {
    return BalloonShapeForText(MeasureBalloonText(font(), text_));
}

void CBalloonTip::OnTimer(int id) {
    if (id == kShowTimer) {
        timers_.Kill(kShowTimer);
        const BalloonShape shape = Shape();
        setMask(BalloonRegion(shape));
        // With the anchor at (500, 300) and a 100 x 40 body the tip is (88, 55), so the window's
        // top-left is (412, 245).
        setGeometry(QRect(shape.TopLeftFor(anchor_), shape.WindowSize()));
        show();
        raise();
        update();
        // Polling the pointer also catches moves that never reach RelayMessage.
        timers_.Set(kWatchTimer, kWatchInterval);
    } else if (id == kWatchTimer) {
        // The test is exact: a one-pixel move hides the balloon.
        if (QCursor::pos() != anchor_) {
            timers_.Kill(kWatchTimer);
            hide();
        }
    }
}

void CBalloonTip::RelayMessage(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* move = static_cast<const QMouseEvent*>(event);
        if (move->globalPosition().toPoint() != anchor_)
            hide();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* press = static_cast<const QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton ||
            press->button() == Qt::MiddleButton)
            hide();
        break;
    }
    default:
        break;
    }
}

bool CBalloonTip::eventFilter(QObject*, QEvent* event) {
    RelayMessage(event);
    // Returning false lets the event go on to its target; the tip only watches.
    return false;
}

void CBalloonTip::PaintBalloon(QPainter& painter, const QFont& font, const QString& text) {
    const BalloonShape shape = BalloonShapeForText(MeasureBalloonText(font, text));
    painter.drawImage(0, 0, BalloonPicture(shape));
    painter.setPen(Qt::black);
    painter.setFont(font);
    // The text rectangle is the window moved in by the insets at the top and left only.
    painter.drawText(QRect(QPoint(0, 0), shape.WindowSize())
                         .adjusted(BalloonShape::kTextLeft, BalloonShape::kTextTop, 0, 0),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

void CBalloonTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBalloon(painter, font(), text_);
}

} // namespace melvaro
