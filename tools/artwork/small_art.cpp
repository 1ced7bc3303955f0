#include "art_style.h"
#include "artwork.h"

#include "res/resource_ids.h"
#include "res/templates.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace melvaro::artwork {
namespace {

// 131: the view behind the panels, tiled from the top left: a perforated
// steel grille whose hole pattern repeats every 200 pixels both ways.
QImage DrawViewTile() {
    QImage image = NewBitmap(131, Exact(QColor(29, 31, 35)));
    QPainter p(&image);
    PrepareHighQuality(p);
    const int pitch = 10;
    const qreal radius = 2.6;
    for (int row = -1; row <= 200 / pitch; ++row) {
        const qreal y = row * pitch + pitch / 2.0;
        const qreal shift = (row & 1) ? pitch / 2.0 : 0;
        for (int col = -1; col <= 200 / pitch; ++col) {
            const QPointF c(col * pitch + shift + pitch / 4.0, y);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(70, 75, 82));
            p.drawEllipse(c + QPointF(0.4, 0.6), radius, radius);
            p.setBrush(QColor(7, 8, 9));
            p.drawEllipse(c, radius, radius);
        }
    }
    return image;
}

// 189: the hatched title strip of the small panels. Two or more are laid side
// by side (also overlapping at 204 pixels), so the hatch repeats every four
// pixels and the strip has no end caps.
QImage DrawTitleStrip() {
    QImage image = NewBitmap(189, QColor(40, 43, 48));
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const int base = 54 - y * 2;
        for (int x = 0; x < w; ++x) {
            QColor c(base, base + 3, base + 8);
            if (y >= 3 && y <= h - 4 && (x + y) % 4 == 0)
                c = QColor(118, 124, 133);
            else if (y >= 3 && y <= h - 4 && (x + y) % 4 == 1)
                c = QColor(14, 15, 17);
            image.setPixelColor(x, y, c);
        }
    }
    QPainter p(&image);
    p.setPen(QColor(150, 156, 165));
    p.drawLine(0, 0, w - 1, 0);
    p.setPen(QColor(10, 11, 13));
    p.drawLine(0, h - 1, w - 1, h - 1);
    return image;
}

// 144: the status strip. The strip's client area is smaller than the picture,
// which it draws centred, so the fields sit at their places plus the overhang.
QImage DrawStatusStrip() {
    QImage image = NewBitmap(144, colours::Panel());
    QPainter p(&image);
    PrepareHighQuality(p);
    const auto& t = res::StatusPanelTemplate();
    const QSize client(t.cx * platform::kPixelsPerDialogUnit,
                       t.cy * platform::kPixelsPerDialogUnit);
    const QPoint overhang(-((client.width() - image.width()) / 2),
                          -((client.height() - image.height()) / 2));
    const int w = image.width(), h = image.height();
    QLinearGradient face(0, 0, 0, h);
    face.setColorAt(0, QColor(54, 58, 64));
    face.setColorAt(0.15, colours::Panel());
    face.setColorAt(1, QColor(26, 28, 32));
    p.fillRect(image.rect(), face);
    p.setPen(QColor(120, 126, 134));
    p.drawLine(QPointF(0, 0.5), QPointF(w, 0.5));
    p.setPen(colours::Shadow());
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));

    const QColor fieldBackground(16, 24, 24); // the fields paint this colour themselves
    for (int id : {1066, 1067, 1068}) {
        const QRect field = ControlRect(*res::FindItem(t, id)).translated(overhang);
        const QRectF outer = QRectF(field).adjusted(-4, -4, 4, 4);
        DrawBezel(p, outer, QColor(12, 13, 15), QColor(150, 156, 165), 4);
        p.setBrush(fieldBackground);
        p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
    const QRect file = ControlRect(*res::FindItem(t, 1068)).translated(overhang);
    DrawNameplate(p, QRectF(file.right() + 20, 8, w - 16 - (file.right() + 20), h - 16), 22);
    return image;
}

// 135: the pointing hand, drawn as pixel art like the system's cursors: the
// white hand is a set of cells, its outline the cells beside it (4-neighbour,
// which rounds the corners), the creases the gaps between the fingers. The
// top-left pixel of the fingertip's outline is the hot spot.
QImage DrawHandCursor() {
    bool hand[32][32] = {};
    auto cells = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                hand[y][x] = true;
    };
    const int tipX = res::kHandCursorHotSpotX, tipY = res::kHandCursorHotSpotY;
    cells(tipX, tipX + 1, tipY + 1, tipY + 12);      // index finger
    cells(tipX + 3, tipX + 4, tipY + 6, tipY + 12);  // middle finger
    cells(tipX + 6, tipX + 7, tipY + 7, tipY + 12);  // ring finger
    cells(tipX + 9, tipX + 10, tipY + 8, tipY + 12); // little finger
    cells(tipX, tipX + 10, tipY + 13, tipY + 19);    // palm
    cells(tipX - 1, tipX, tipY + 16, tipY + 19);
    cells(tipX + 1, tipX + 10, tipY + 20, tipY + 21); // heel of the hand
    cells(tipX + 2, tipX + 9, tipY + 22, tipY + 23);  // wrist
    cells(tipX - 5, tipX - 4, tipY + 11, tipY + 12);  // thumb, from its tip down
    cells(tipX - 4, tipX - 3, tipY + 13, tipY + 13);
    cells(tipX - 3, tipX - 1, tipY + 14, tipY + 15);
    cells(tipX - 2, tipX - 1, tipY + 16, tipY + 18);

    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (hand[y][x]) {
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
                continue;
            }
            const bool edge = (x > 0 && hand[y][x - 1]) || (x < 31 && hand[y][x + 1]) ||
                              (y > 0 && hand[y - 1][x]) || (y < 31 && hand[y + 1][x]);
            if (edge)
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
        }
    return image;
}

// The program icon: a small desk front with three faders and a lit lamp,
// drawn on a 64-unit grid and scaled to the size asked for.
QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PrepareHighQuality(p);
    p.scale(size / 64.0, size / 64.0);
    const QRectF body(3, 3, 58, 58);
    QLinearGradient rim(body.topLeft(), body.bottomRight());
    rim.setColorAt(0, QColor(226, 230, 235));
    rim.setColorAt(1, QColor(96, 102, 110));
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawRoundedRect(body, 12, 12);
    QLinearGradient face(0, 5, 0, 59);
    face.setColorAt(0, QColor(62, 67, 75));
    face.setColorAt(1, QColor(26, 28, 32));
    p.setBrush(face);
    p.drawRoundedRect(body.adjusted(2.5, 2.5, -2.5, -2.5), 10, 10);
    const qreal xs[] = {20, 32, 44};
    const qreal caps[] = {38, 24, 31};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(4, 4, 5));
        p.drawRoundedRect(QRectF(xs[i] - 2, 20, 4, 34), 2, 2);
        p.setPen(QPen(QColor(150, 156, 165), 1));
        for (qreal y = 22; y <= 52; y += 6) {
            p.drawLine(QPointF(xs[i] - 6, y), QPointF(xs[i] - 3.5, y));
            p.drawLine(QPointF(xs[i] + 3.5, y), QPointF(xs[i] + 6, y));
        }
        p.setPen(Qt::NoPen);
        QLinearGradient cap(0, caps[i] - 4, 0, caps[i] + 4);
        cap.setColorAt(0, QColor(232, 235, 239));
        cap.setColorAt(1, QColor(112, 117, 124));
        p.setBrush(QColor(10, 10, 12));
        p.drawRoundedRect(QRectF(xs[i] - 5.5, caps[i] - 4.5, 11, 9), 1.5, 1.5);
        p.setBrush(cap);
        p.drawRoundedRect(QRectF(xs[i] - 5, caps[i] - 4, 10, 8), 1.2, 1.2);
        p.setBrush(QColor(20, 20, 22));
        p.drawRect(QRectF(xs[i] - 5, caps[i] - 0.5, 10, 1));
        DrawLamp(p, QRectF(xs[i] - 3, 10, 6, 5), i == 0);
    }
    return image;
}

} // namespace

void DrawSmallArt(BitmapSink& sink) {
    sink.AddBitmap(131, DrawViewTile());
    sink.AddBitmap(189, DrawTitleStrip());
    sink.AddBitmap(144, DrawStatusStrip());
    sink.AddPng(QStringLiteral("cursors/%1.png").arg(res::kHandCursorId), DrawHandCursor());
    const QImage icon = DrawIcon(64);
    sink.AddPng(QStringLiteral("icons/melvaro.png"), icon);
    sink.AddPng(QStringLiteral("icons/melvaro-256.png"), DrawIcon(256));
    sink.AddPreview(QStringLiteral("cursor135.png"),
                    DrawHandCursor().scaled(256, 256, Qt::KeepAspectRatio, Qt::FastTransformation));
    sink.AddPreview(QStringLiteral("icon64.png"), icon);
}

} // namespace melvaro::artwork
