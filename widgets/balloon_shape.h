#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRegion>
#include <QSize>
#include <QString>

namespace melvaro {

// The speech balloon of the balloon tip, as pure geometry: a rounded body
// around the text and a tail at its lower right whose tip is the anchor.
struct BalloonShape {
    static constexpr int kTail = 25;     // window height beyond the body
    static constexpr int kTextLeft = 12; // text inset from the left
    static constexpr int kTextTop = 10;  // text inset from the top
    static constexpr int kCornerWidth = 12;
    static constexpr int kCornerHeight = 10;

    int bodyWidth = 0;  // w = text width + 24
    int bodyHeight = 0; // h = text height + 20

    QSize WindowSize() const { return {bodyWidth, bodyHeight + kTail}; }
    // (w − 12, h + 15)
    QPoint TailTip() const { return {bodyWidth - 12, bodyHeight + 15}; }
    // (w − 12, h − 10), (w − 12, h + 15), (w − 37, h − 10)
    QPolygon Tail() const;
    // The window's top-left corner that puts the tail tip on the anchor.
    QPoint TopLeftFor(const QPoint& anchor) const { return anchor - TailTip(); }
};

BalloonShape BalloonShapeForText(const QSize& textSize);

// The text's size as drawn: lines split at line breaks, no wrapping.
QSize MeasureBalloonText(const QFont& font, const QString& text);

// The window region: the rounded rectangle (0, 0, w, h) with corners 12 x 10
// united with the tail triangle.
QRegion BalloonRegion(const BalloonShape& shape);

// The balloon's picture in its window: the region filled with the pale yellow
// 0x80FFFF (COLORREF), a black one-pixel frame inside the region's edge, and
// fully transparent outside it. The text is drawn by the caller.
QImage BalloonPicture(const BalloonShape& shape);

} // namespace melvaro
