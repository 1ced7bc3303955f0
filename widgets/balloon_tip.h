#pragma once

#include "platform/window_timers.h"
#include "widgets/balloon_shape.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace melvaro {

// A small popup shaped as a speech balloon whose tail points at the mouse
// pointer, showing one text such as the reading of the fader under the pointer.
// It appears after a short delay in which the pointer has stayed put, and goes
// away as soon as the pointer moves on or a mouse button is pressed.
class CBalloonTip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShowTimer = 100;
    static constexpr int kWatchTimer = 101;
    static constexpr int kDefaultDelay = 100; // ms from ShowTip to the balloon
    static constexpr int kWatchInterval = 500;

    CBalloonTip();
    ~CBalloonTip() override;

    // Makes the tip a popup owned by the parent window; it stays hidden.
    bool CreateTip(QWidget* parent);

    // Shows the text after the delay with the tail at the point (screen
    // coordinates), or at the pointer's position of this moment.
    void ShowTip(const QString& text, std::optional<QPoint> point = std::nullopt);

    // To be given every input message of the owner before it is handled: a move
    // away from the anchor or any button press hides the balloon.
    void RelayMessage(const QEvent* event);

    const QString& GetText() const { return text_; }
    QPoint GetAnchor() const { return anchor_; }
    int GetDelay() const { return delay_; }
    const platform::WindowTimers& Timers() const { return timers_; }
    platform::WindowTimers& Timers() { return timers_; }
    BalloonShape Shape() const;

    // The balloon with its text, painted with its top-left corner at the
    // painter's origin: used by the tip itself and by previews of it.
    static void PaintBalloon(QPainter& painter, const QFont& font, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTimer(int id);

    int delay_ = kDefaultDelay;
    QPoint anchor_{0, 0};
    QString text_;
    platform::WindowTimers timers_;
};

} // namespace melvaro
