#pragma once

#include "platform/color_ref.h"
#include "widgets/segment_font.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace melvaro {

// A seven-segment readout: a short text of digits, minus signs, full stops and
// colons drawn with thick lines in one colour on a solid background, from the
// left edge. The text comes from a printf-style format applied to a number. The
// user can change the number with the mouse (left button: whole units, right
// button: hundredths), which changes only the readout.
class CSegmentDisplay : public QWidget {
    Q_OBJECT

public:
    explicit CSegmentDisplay(QWidget* parent = nullptr);

    void SetValueInt(int number, bool replaceFormat, const QString& format = {});
    void SetValueFloat(float number, bool replaceFormat, const QString& format = {});
    void SetText(const QString& text);
    void SetFormat(const QString& format);
    void SetLimits(float minimum, float maximum);
    void SetNumber(int number);
    void SetDisplayColors(platform::ColorRef segment, platform::ColorRef background);
    // Leading spaces fill the text up to this many characters; 0 fills nothing.
    void SetMinimumCharacters(int characters);
    void SetMouseAdjustable(bool adjustable) { mouseAdjustable_ = adjustable; }

    const QString& GetText() const { return text_; }
    const QString& GetFormat() const { return format_; }
    bool IsFractionMode() const { return fractionMode_; }
    float GetValue() const { return value_; }
    float GetMinimum() const { return minimum_; }
    float GetMaximum() const { return maximum_; }
    platform::ColorRef GetSegmentColour() const { return segmentColour_; }
    platform::ColorRef GetBackgroundColour() const { return backgroundColour_; }
    // Valid once the first paint has computed them from the height of that moment.
    bool MetricsValid() const { return metricsValid_; }
    SegmentMetrics Metrics() const { return metrics_; }

    // The picture the next paint puts on the screen.
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString Format(double number) const;
    void ShowValue();
    void ClampValue();

    QString text_ = QStringLiteral("0");
    QString format_ = QStringLiteral("%.3d");
    bool fractionMode_ = false;
    float value_ = 0.0f;
    float minimum_ = 0.0f;
    float maximum_ = 100.0f;
    int minimumWidth_ = 0;
    platform::ColorRef segmentColour_ = 0x64FF64;
    platform::ColorRef backgroundColour_ = 0;
    SegmentMetrics metrics_;
    bool metricsValid_ = false;
    bool mouseAdjustable_ = true;
    bool leftDrag_ = false;
    bool rightDrag_ = false;
    int lastX_ = 0;
    int lastStep_ = 0;
};

} // namespace melvaro
