/*
 * Turns a text size into the balloon's geometry, then into the window mask and a ready-drawn
 * background picture. MeasureBalloonText gives the unwrapped text box, and BalloonShapeForText
 * pads it into the body. BalloonRegion and BalloonPicture both build on the same rounded body
 * united with the tail triangle, so the painted fill and frame match the window's mask pixel for
 * pixel.
 */
#include "widgets/balloon_shape.h"

#include "platform/color_ref.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace melvaro {

namespace {
constexpr platform::ColorRef kBalloonColour = 0x80FFFF;
}

// For a 100 x 40 body the triangle is (88, 30), (88, 55), (63, 30): its top edge lies 10 pixels
// inside the body so the two overlap without a gap, and the tip at y 55 stays inside the
// 65-pixel-high window.
QPolygon BalloonShape::Tail() const {
    const int w = bodyWidth;
    const int h = bodyHeight;
    return QPolygon({QPoint(w - 12, h - 10), QPoint(w - 12, h + 15), QPoint(w - 37, h - 10)});
}

BalloonShape BalloonShapeForText(const QSize& textSize) {
    BalloonShape shape;
    // The 24 and 20 are the text insets (12 and 10) taken on both sides: text of 76 x 20 gives a
    // 100 x 40 body.
    shape.bodyWidth = textSize.width() + 24;
    shape.bodyHeight = textSize.height() + 20;
    return shape;
}

QSize MeasureBalloonText(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    // The huge rectangle keeps the metrics from clipping; with no word-wrap flag, lines break only
    // at line breaks.
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
    return bounds.size();
}

QRegion BalloonRegion(const BalloonShape& shape) {
    QPainterPath body;
    // addRoundedRect takes radii, while the constants give the corner's full width and height,
    // hence the halving.
    body.addRoundedRect(QRectF(0, 0, shape.bodyWidth, shape.bodyHeight),
                        BalloonShape::kCornerWidth / 2.0, BalloonShape::kCornerHeight / 2.0);
    // QRegion takes an integer polygon, so the rounded path is flattened first.
    const QRegion bodyRegion(body.toFillPolygon().toPolygon());
    const QRegion tailRegion(shape.Tail());
    return bodyRegion.united(tailRegion);
}

QImage BalloonPicture(const BalloonShape& shape) {
    const QSize size = shape.WindowSize();
    // Premultiplied ARGB filled with transparent keeps every pixel outside the region fully
    // transparent, which the translucent window shows through.
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const QRegion region = BalloonRegion(shape);
    {
        QPainter painter(&picture);
        // The clip limits the colour fill to the balloon's region.
        painter.setClipRegion(region);
        painter.fillRect(picture.rect(), platform::ToQColor(kBalloonColour));
    }
    // The frame: every pixel of the region with a neighbour outside it.
    QImage inside(size, QImage::Format_Grayscale8);
    // A separate grey mask of the same region, painted with the same clip, gives an exact
    // per-pixel inside test: 0 outside, non-zero inside.
    inside.fill(0);
    {
        QPainter painter(&inside);
        painter.setClipRegion(region);
        painter.fillRect(inside.rect(), Qt::white);
    }
    // Points beyond the image count as outside, so region pixels on the image's border also get
    // the frame.
    auto in = [&inside](int x, int y) {
        return x >= 0 && y >= 0 && x < inside.width() && y < inside.height() &&
               inside.constScanLine(y)[x] != 0;
    };
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // A region pixel with any of its four direct neighbours outside turns black; the seam
            // where tail and body overlap draws no line, since both are one region.
            if (in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1)))
                row[x] = qRgb(0, 0, 0);
        }
    }
    return picture;
}

} // namespace melvaro
