/*
 * Keeps a number, its limits and a format, turns the number into text through FormatNumber, and
 * paints that text as segment lines into an offscreen image. Setters either replace text_ directly
 * or format a value first; each call to SetText schedules a repaint and, when the text changed and
 * an assistive client is active, reports the old and new text. fractionMode_ decides whether
 * ShowValue and mouse clicks work in whole units or hundredths.
 */
#include "widgets/segment_display.h"
#include "widgets/widget_accessibility.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace melvaro {

namespace pf = platform;

CSegmentDisplay::CSegmentDisplay(QWidget* parent) : QWidget(parent) {
    // The readout paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallWidgetAccessibility();
}

QString CSegmentDisplay::Format(double number) const {
    // FormatNumber refuses formats with a second or unknown conversion; then the fallback gives
    // two decimals in fraction mode (3.14159 shows 3.14) and otherwise the number truncated toward
    // zero (-2.7 shows -2).
    if (auto text = FormatNumber(format_, number))
        return *text;
    // A format the readout cannot use shows the plain number.
    return fractionMode_ ? QString::number(number, 'f', 2)
                         : QString::number(static_cast<long long>(std::trunc(number)));
}

void CSegmentDisplay::SetValueInt(int number, bool replaceFormat, const QString& format) {
    fractionMode_ = false;
    if (replaceFormat)
        format_ = format;
    SetText(Format(number));
}

void CSegmentDisplay::SetValueFloat(float number, bool replaceFormat, const QString& format) {
    fractionMode_ = true;
    if (replaceFormat)
        format_ = format;
    SetText(Format(static_cast<double>(number)));
}

void CSegmentDisplay::SetText(const QString& text) {
    const bool changed = text != text_;
    const QString before = text_;
    text_ = text;
    update();
    // A screen reader hears the digits change as it would hear a label change.
    if (changed && QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, before.trimmed(), text_.trimmed());
        QAccessible::updateAccessibility(&event);
    }
}

void CSegmentDisplay::SetFormat(const QString& format) {
    format_ = format;
    // A format with an f after its first character shows fractions.
    fractionMode_ = format.indexOf(QLatin1Char('f'), 1) >= 0;
    SetText(text_);
}

void CSegmentDisplay::ClampValue() {
    if (value_ < minimum_)
        value_ = minimum_;
    if (value_ > maximum_)
        value_ = maximum_;
}

void CSegmentDisplay::SetLimits(float minimum, float maximum) {
    fractionMode_ = false;
    // The value is clamped to the new limits before they are stored; the readout text is not
    // refreshed here.
    if (value_ < minimum)
        value_ = minimum;
    if (value_ > maximum)
        value_ = maximum;
    minimum_ = minimum;
    maximum_ = maximum;
}

void CSegmentDisplay::SetNumber(int number) {
    value_ = static_cast<float>(number);
    ClampValue();
    // The clamp runs on the float copy, so 150 with limits 0..100 shows 100; the existing format
    // is kept.
    SetValueInt(static_cast<int>(std::trunc(value_)), false);
}

void CSegmentDisplay::SetDisplayColors(pf::ColorRef segment, pf::ColorRef background) {
    segmentColour_ = segment;
    backgroundColour_ = background;
    update();
}

void CSegmentDisplay::SetMinimumCharacters(int characters) {
    minimumWidth_ = characters;
    update();
}

QImage CSegmentDisplay::Render() {
    QImage picture(size(), QImage::Format_RGB32);
    if (picture.isNull())
        return picture;
    picture.fill(pf::ToQColor(backgroundColour_));
    // Metrics are cached after the first render, so a later resize keeps the old segment size.
    if (!metricsValid_) {
        metrics_ = SegmentMetricsForHeight(height());
        metricsValid_ = true;
    }
    // Padding goes on the left, so "7" with a minimum of 3 becomes two spaces and "7".
    const QString text = PadText(text_, minimumWidth_);
    const std::vector<int> positions = CharacterPositions(text, metrics_);

    QPainter painter(&picture);
    QPen pen(pf::ToQColor(segmentColour_), metrics_.thickness);
    // A wide solid pen ends and joins its lines round.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // positions has one entry per character of the padded text, so indexing by i stays in range;
    // spaces draw no lines but still take a position.
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (const QLine& line :
             CharacterLines(text.at(i), positions[static_cast<std::size_t>(i)], metrics_))
            painter.drawLine(line);
    }
    return picture;
}

void CSegmentDisplay::paintEvent(QPaintEvent*) {
    const QImage picture = Render();
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

void CSegmentDisplay::ShowValue() {
    if (fractionMode_)
        SetValueFloat(value_, false);
    else
        SetValueInt(static_cast<int>(std::trunc(value_)), false);
}

void CSegmentDisplay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        leftDrag_ = true;
    else if (event->button() == Qt::RightButton)
        rightDrag_ = true;
    else
        return;
    // Only a left or right press starts a drag and records the starting x; other buttons change
    // nothing.
    lastX_ = static_cast<int>(std::floor(event->position().x()));
}

void CSegmentDisplay::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!(leftDrag_ || rightDrag_) || !mouseAdjustable_)
        return;
    const int x = static_cast<int>(std::floor(event->position().x()));
    // Each move adds the pixel difference since the last event: 5 pixels right adds 5 with the
    // left button held, 0.05 with the right.
    const int step = x - lastX_;
    lastX_ = x;
    lastStep_ = step;
    if (leftDrag_)
        value_ = static_cast<float>(value_ + step);
    else
        value_ = static_cast<float>(value_ + step * 0.01);
    ClampValue();
    ShowValue();
}

void CSegmentDisplay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool left = event->button() == Qt::LeftButton;
    const bool right = event->button() == Qt::RightButton;
    if (!left && !right)
        return;
    // A press without a move (or whose last move kept x) is a click: one unit
    // down with the left button, up with the right.
    if (lastStep_ == 0 && mouseAdjustable_) {
        // In fraction mode a left click on 1.00 gives 0.99; in whole mode a left click on 1 gives
        // 0, and the result is then clamped to the limits.
        const double unit = fractionMode_ ? 0.01 : 1.0;
        value_ = static_cast<float>(left ? value_ - unit : value_ + unit);
        ClampValue();
        ShowValue();
    }
    lastStep_ = 0;
    if (left)
        leftDrag_ = false;
    else
        rightDrag_ = false;
}

} // namespace melvaro
