#pragma once

#include "platform/color_ref.h"
#include "widgets/fader_geometry.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>

namespace melvaro {

// The bitmap fader of every level control: a track picture and a thumb (fader
// cap) picture, one integer value in a range, moved by mouse, keys and wheel.
// It tells its parent of every move with posted messages (control id in wParam):
// WM_FADER_TRACKING while dragging, WM_FADER_CHANGED at release, for a key and
// for a wheel step, and WM_FADER_HOVER while the pointer moves over it undragged.
// Value 0 lies at the top (or left); panels invert values themselves.
class CFaderCtrl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultPageStep = 20;

    explicit CFaderCtrl(QWidget* parent = nullptr);

    // The range setters do not move the value; only SetPos clamps.
    void SetRangeMin(int minimum, bool redraw);
    void SetRangeMax(int maximum, bool redraw);
    void SetRange(int minimum, int maximum, bool redraw);
    void SetPos(int value);
    int GetPos() const { return value_; }
    void SetMargins(int left, int top, int right, int bottom);
    void SetVertical(bool vertical) { vertical_ = vertical; }
    // What a value means to the user, for screen readers: the reading at value
    // 0 and its change per value step (negative where the top is the highest
    // level), and the text of a value with its unit ("-20 dB"). Without one the
    // reading is the value itself.
    void SetReading(double origin, double step, std::function<QString(int value)> text);
    double ReadingAt(int value) const { return readingOrigin_ + readingStep_ * value; }
    double ReadingStep() const { return readingStep_; }
    // The value whose reading lies nearest to `reading` (not clamped).
    int ValueOfReading(double reading) const;
    QString ValueText() const;
    // One step toward a higher reading (steps > 0) or a lower one, as a key
    // would: the value is clamped and WM_FADER_CHANGED posted. Nothing while
    // switched off.
    void StepReading(int steps);
    void SetPageStep(int step) { pageStep_ = step; }
    // The control's own input switch (not the widget's enabled state): a switched-off
    // fader still shows its value and still reports hovering.
    void SetEnabled(bool enable);

    // Ids are bitmap resource numbers, 0 for none; colour kPickPixelColour takes
    // the colour of the image's pixel at (pickX, pickY). SetTrackImages resizes
    // the control to the track picture.
    bool SetTrackImages(unsigned trackId, unsigned activeTrackId, bool transparent,
                        platform::ColorRef transparentColour, int pickX, int pickY);
    bool SetThumbImages(unsigned thumbId, unsigned activeThumbId, bool transparent,
                        platform::ColorRef transparentColour, int pickX, int pickY);

    int GetRangeMin() const { return minimum_; }
    int GetRangeMax() const { return maximum_; }
    int GetPageStep() const { return pageStep_; }
    bool IsVertical() const { return vertical_; }
    bool IsSwitchedOn() const { return enabled_; }
    bool IsDragging() const { return dragging_; }
    bool IsTrackLoaded() const { return trackLoaded_; }
    bool IsThumbLoaded() const { return thumbLoaded_; }
    bool FocusRectShown() const { return focusRectShown_; }
    QRect ClientRect() const { return clientRect_; }

    // The geometry along the axis of movement, and the thumb-centre pixel of the value.
    FaderAxis Axis() const;
    int ThumbPixel() const { return FaderValueToPixel(Axis(), value_); }

    // The whole picture as the next paint would put it on the screen.
    QImage Render();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct ImageSet {
        QImage image;
        QImage mask;
        QImage active;
        QImage activeMask;
        void Clear() { *this = {}; }
    };

    bool SetImages(ImageSet& set, bool& hasActive, unsigned id, unsigned activeId, bool transparent,
                   platform::ColorRef colour, int pickX, int pickY);
    void DrawPart(QImage& picture, int x, int y, int w, int h, const QImage& image,
                  const QImage& mask, int sx, int sy, bool transparent) const;
    QImage StartPicture();
    int AlongAxis(const QPoint& point) const { return vertical_ ? point.y() : point.x(); }
    void DragTo(const QPoint& point);
    void Post(std::uint32_t message, int lParam);
    void KeyTo(int value);

    int maximum_ = 100;
    int minimum_ = 0;
    int value_ = 0;
    int pageStep_ = kDefaultPageStep;
    QRect clientRect_;
    int trackWidth_ = 0, trackHeight_ = 0;
    int thumbWidth_ = 0, thumbHeight_ = 0;
    int leftMargin_ = 0, rightMargin_ = 0, topMargin_ = 0, bottomMargin_ = 0;
    int grabOffset_ = 0;
    bool vertical_ = false;
    bool trackHasActive_ = false, thumbHasActive_ = false;
    bool trackTransparent_ = false, thumbTransparent_ = false;
    bool trackLoaded_ = false, thumbLoaded_ = false;
    bool dragging_ = false;
    bool hasFocus_ = false;
    bool focusRectShown_ = false;
    bool focusRectEnabled_ = true;
    bool enabled_ = true;
    double readingOrigin_ = 0.0;
    double readingStep_ = 1.0;
    std::function<QString(int)> valueText_;
    ImageSet track_;
    ImageSet thumb_;
};

} // namespace melvaro
