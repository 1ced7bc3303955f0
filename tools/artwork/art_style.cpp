/*
 * Painting helpers that render panel artwork with QPainter: a colour set, fonts, and primitives
 * for engraved group frames, sunken wells, bezels, flow lines with arrows, dividers, keycaps and
 * lamps. Most primitives draw a dark shadow copy offset downward before the coloured shape, and
 * bracket their work with save and restore. DrawBezel is the exception: it leaves its pen and
 * brush set, and its callers rely on that. DrawLampButton and DrawBarButton each open their own
 * painter on a QImage and compose keycap, lamp and caption into one finished button picture.
 */
#include "art_style.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <cmath>

namespace melvaro::artwork {
namespace {

// Rounds an 8-bit channel to the nearest of 2^bits levels and shifts it back, clamping at the top
// level. For bits 5 the step is 8: 38 / 8 = 4.75 rounds to 5, giving 40, and 255 / 8 rounds to 32,
// which clamps to 31, giving 248.
int SnapChannel(int v, int bits) {
    const int top = (1 << bits) - 1;
    const int level = std::min(top, int(std::lround(v / double(1 << (8 - bits)))));
    return level << (8 - bits);
}

// Checks for any code point from U+2E80 upward, the start of the CJK radicals block; characters of
// other scripts above that point also count.
bool HasCjk(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x2E80)
            return true;
    return false;
}

} // namespace

// Snaps red and blue to 5 bits and green to 6, so the colour has only values a 5-6-5 pixel can
// hold exactly; Panel's (38, 41, 46) becomes (40, 40, 48).
QColor Exact(QColor c) {
    return QColor(SnapChannel(c.red(), 5), SnapChannel(c.green(), 6), SnapChannel(c.blue(), 5));
}

namespace colours {
QColor Panel() {
    return Exact(QColor(38, 41, 46));
}
QColor Plate() {
    return Exact(QColor(45, 49, 55));
}
QColor Well() {
    return Exact(QColor(25, 27, 31));
}
QColor Caption() {
    return QColor(206, 211, 218);
}
QColor Title() {
    return QColor(246, 247, 249);
}
QColor Scale() {
    return QColor(168, 175, 184);
}
QColor Frame() {
    return QColor(150, 157, 166);
}
QColor Flow() {
    return QColor(86, 146, 204);
}
QColor Shadow() {
    return QColor(8, 9, 11);
}
QColor LampOn() {
    return QColor(255, 138, 18);
}
QColor LampOff() {
    return QColor(66, 38, 24);
}
} // namespace colours

// The pixel size is rounded to a whole pixel, so 12.5 becomes 13. Full hinting snaps glyph
// outlines to the pixel grid.
QFont CjkFont(qreal pixelSize, bool bold) {
    QFont f(QStringLiteral("WenQuanYi Zen Hei"));
    f.setPixelSize(int(std::lround(pixelSize)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QFont LatinFont(qreal pixelSize, bool bold) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(int(std::lround(pixelSize)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Starts from the Latin setup and lists a second family, which Qt uses for glyphs the first family
// lacks, so one string can mix both scripts.
QFont MixedFont(qreal pixelSize, bool bold) {
    QFont f = LatinFont(pixelSize, bold);
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Zen Hei")});
    return f;
}

void PrepareHighQuality(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The shadow copy sits one pixel lower, so the text appears embossed. Save and restore keep the
// caller's font and pen.
void DrawCaption(QPainter& p, const QRectF& box, int alignment, const QString& text,
                 const QFont& font, const QColor& colour) {
    p.save();
    p.setFont(font);
    p.setPen(colours::Shadow());
    p.drawText(box.translated(0, 1), alignment, text);
    p.setPen(colour);
    p.drawText(box, alignment, text);
    p.restore();
}

qreal TextWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// A negative titleCentreX centres the title on the box. The title box is the text width plus 6 on
// each side, 18 high, straddling the top edge: width 40 at centre 100 gives x 74 to 126. Removing
// it from the clip breaks the engraved outline under the title. The clip grows 3 pixels beyond the
// box so the shadow line drawn one pixel lower and to the right is not cut off.
void DrawGroupFrame(QPainter& p, const QRectF& box, const QString& title, qreal titleCentreX) {
    const QFont titleFont = CjkFont(13, true);
    p.save();
    QRegion clip(box.toAlignedRect().adjusted(-3, -3, 3, 3));
    QRectF titleBox;
    if (!title.isEmpty()) {
        const qreal w = TextWidth(titleFont, title);
        const qreal cx = titleCentreX >= 0 ? titleCentreX : box.center().x();
        titleBox = QRectF(cx - w / 2 - 6, box.top() - 9, w + 12, 18);
        clip -= QRegion(titleBox.toAlignedRect());
    }
    // The group's plate, a shade lighter than the desk.
    p.setPen(Qt::NoPen);
    p.setBrush(colours::Plate());
    p.drawRoundedRect(box, 6, 6);
    p.setClipRegion(clip);
    p.setBrush(Qt::NoBrush);
    // Engraved: a dark cut, then the silver edge above it.
    p.setPen(QPen(colours::Shadow(), 1.0));
    p.drawRoundedRect(box.translated(1, 1), 6, 6);
    QLinearGradient silver(box.topLeft(), box.bottomLeft());
    silver.setColorAt(0, QColor(196, 201, 208));
    silver.setColorAt(1, QColor(112, 118, 126));
    p.setPen(QPen(QBrush(silver), 1.0));
    p.drawRoundedRect(box, 6, 6);
    p.setClipping(false);
    if (!title.isEmpty())
        DrawCaption(p, titleBox, Qt::AlignCenter, title, titleFont, colours::Title());
    p.restore();
}

// Three stacked rounded rects: a faint white one reaching 1 pixel lower leaves a highlight under
// the bottom edge, and the well colour, inset 1.5 at the top and 0.5 elsewhere, leaves a dark lip
// showing mainly along the top.
void DrawWell(QPainter& p, const QRectF& box, qreal radius) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(box.adjusted(0, 0, 0, 1), radius, radius);
    p.setBrush(colours::Shadow());
    p.drawRoundedRect(box.adjusted(0, 0, 0, -0.5), radius, radius);
    p.setBrush(colours::Well());
    p.drawRoundedRect(box.adjusted(0.5, 1.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// Dark at the top and light at the bottom, the gradient makes the rim look sunken. It leaves the
// pen off and the brush set; callers save the painter first.
void DrawBezel(QPainter& p, const QRectF& outer, const QColor& top, const QColor& bottom,
               qreal radius) {
    QLinearGradient bezel(outer.topLeft(), outer.bottomLeft());
    bezel.setColorAt(0, top);
    bezel.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawRoundedRect(outer, radius, radius);
}

void DrawReadoutWindow(QPainter& p, const QRect& r) {
    p.save();
    // The bezel extends 3 pixels around r, and the black face inset 1.5 from it covers r with 1.5
    // pixels to spare on each side; it relies on the bezel having turned the pen off.
    const QRectF outer = QRectF(r).adjusted(-3, -3, 3, 3);
    DrawBezel(p, outer, QColor(70, 74, 80), QColor(178, 184, 192), 3);
    p.setBrush(Qt::black);
    p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
    p.restore();
}

void DrawFieldBezel(QPainter& p, const QRect& r) {
    p.save();
    DrawBezel(p, QRectF(r).adjusted(-3, -3, 3, 3), QColor(60, 64, 70), QColor(170, 176, 184), 2);
    p.setBrush(QColor(10, 10, 12));
    p.drawRect(QRectF(r).adjusted(-1.5, -1.5, 1.5, 1.5));
    p.restore();
}

// Fewer than two points draws nothing. The arrow's direction comes from the last segment alone,
// and a zero-length last segment falls back to pointing right.
void DrawFlow(QPainter& p, const QList<QPointF>& points, bool arrow) {
    if (points.size() < 2)
        return;
    p.save();
    QPainterPath path(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    const QPointF tip = points.last();
    const QPointF from = points[points.size() - 2];
    const double len = std::hypot(tip.x() - from.x(), tip.y() - from.y());
    const QPointF dir = len > 0 ? (tip - from) / len : QPointF(1, 0);
    const QPointF normal(-dir.y(), dir.x());
    const qreal head = 8, halfWidth = 4;
    if (arrow) {
        // Stop the line under the arrow head so the tip stays sharp.
        QPainterPath shortened(points.first());
        for (int i = 1; i < points.size() - 1; ++i)
            shortened.lineTo(points[i]);
        // The line stops 7 pixels before the tip while the head's base lies 8 back, so the line
        // runs 1 pixel into the head and the flat cap cannot poke through the point.
        shortened.lineTo(tip - dir * (head - 1));
        path = shortened;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colours::Shadow(), 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path.translated(0, 1));
    p.setPen(QPen(colours::Flow(), 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path);
    if (arrow) {
        QPolygonF tri{tip, tip - dir * head + normal * halfWidth,
                      tip - dir * head - normal * halfWidth};
        p.setPen(Qt::NoPen);
        p.setBrush(colours::Shadow());
        p.drawPolygon(tri.translated(0, 1));
        p.setBrush(colours::Flow());
        p.drawPolygon(tri);
    }
    p.restore();
}

// The lighter line sits one pixel below a mostly horizontal divider and one pixel right of any
// other; an exact diagonal counts as vertical.
void DrawDivider(QPainter& p, QPointF a, QPointF b) {
    p.save();
    const bool horizontal = std::abs(b.y() - a.y()) < std::abs(b.x() - a.x());
    const QPointF step = horizontal ? QPointF(0, 1) : QPointF(1, 0);
    p.setPen(QPen(colours::Shadow(), 1.0));
    p.drawLine(a, b);
    p.setPen(QPen(QColor(84, 89, 97), 1.0));
    p.drawLine(a + step, b + step);
    p.restore();
}

// The shadow fill shows as a 1-pixel dark border around the gradient face; raised picks lighter
// stops and a brighter top highlight.
void DrawKeycap(QPainter& p, const QRectF& box, bool raised) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colours::Shadow());
    p.drawRoundedRect(box, 3, 3);
    const QRectF face = box.adjusted(1, 1, -1, -1);
    QLinearGradient body(face.topLeft(), face.bottomLeft());
    body.setColorAt(0, raised ? QColor(104, 109, 118) : QColor(88, 93, 101));
    body.setColorAt(0.5, raised ? QColor(78, 82, 90) : QColor(64, 68, 75));
    body.setColorAt(1, raised ? QColor(58, 61, 68) : QColor(46, 49, 55));
    p.setBrush(body);
    p.drawRoundedRect(face, 2, 2);
    // Light catches the top edge, the bottom edge falls into shadow.
    p.setPen(QPen(QColor(255, 255, 255, raised ? 90 : 64), 1.0));
    p.drawLine(QPointF(face.left() + 2, face.top() + 0.5),
               QPointF(face.right() - 2, face.top() + 0.5));
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.0));
    p.drawLine(QPointF(face.left() + 2, face.bottom() - 0.5),
               QPointF(face.right() - 2, face.bottom() - 0.5));
    p.restore();
}

void DrawLamp(QPainter& p, const QRectF& lamp, bool lit) {
    p.save();
    p.setPen(Qt::NoPen);
    // Corner radius is a third of the shorter side, so a 6-pixel-high bar gets radius 2 and a
    // square lamp looks rounded rather than round.
    const qreal radius = std::min(lamp.width(), lamp.height()) / 3.0;
    if (lit) {
        // Glow spilling onto the cap around the lamp.
        // Glow spilling onto the cap around the lamp: an ellipse a little
        // larger than the lamp, so a bar lamp does not flood its caption.
        p.save();
        p.translate(lamp.center());
        // Translating to the centre and scaling turns the unit circle into an ellipse with radii
        // width/2 + 0.9 × height and 1.5 × height: a 37 × 6 bar glows out to 23.9 by 9.
        p.scale(lamp.width() / 2 + lamp.height() * 0.9, lamp.height() * 1.5);
        QRadialGradient glow(QPointF(0, 0), 1.0);
        glow.setColorAt(0, QColor(255, 150, 40, 150));
        glow.setColorAt(0.55, QColor(255, 120, 20, 45));
        glow.setColorAt(1, QColor(255, 120, 20, 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
        p.restore();
    }
    p.setBrush(colours::Shadow());
    p.drawRoundedRect(lamp.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    QRadialGradient body(lamp.center() - QPointF(0, lamp.height() * 0.15),
                         std::max(lamp.width(), lamp.height()) * 0.75);
    if (lit) {
        body.setColorAt(0, QColor(255, 238, 190));
        body.setColorAt(0.35, QColor(255, 172, 60));
        body.setColorAt(0.8, colours::LampOn());
        body.setColorAt(1, QColor(214, 92, 0));
    } else {
        body.setColorAt(0, QColor(92, 56, 36));
        body.setColorAt(0.6, colours::LampOff());
        body.setColorAt(1, QColor(40, 22, 14));
    }
    p.setBrush(body);
    p.drawRoundedRect(lamp, radius, radius);
    // A small reflection on the lens.
    QRectF shine(lamp.left() + lamp.width() * 0.2, lamp.top() + lamp.height() * 0.1,
                 lamp.width() * 0.6, lamp.height() * 0.28);
    p.setBrush(QColor(255, 255, 255, lit ? 110 : 40));
    p.drawRoundedRect(shine, shine.height() / 2, shine.height() / 2);
    p.restore();
}

// The lamp is 46% of the height, at least 6 wide, 6 pixels from the right edge and centred
// vertically; the caption fills the space to its left. For an 80 × 24 image: lamp height 11, width
// 8, y = round(6.5) = 7, x = 66, and the caption box runs from 4 to 64 in 12-pixel text.
void DrawLampButton(QImage& image, const QString& caption, bool lit) {
    QPainter p(&image);
    PrepareHighQuality(p);
    const QRectF box(0, 0, image.width(), image.height());
    DrawKeycap(p, box);
    const qreal h = image.height();
    const qreal lampH = std::round(h * 0.46);
    const qreal lampW = std::round(std::max(6.0, h * 0.34));
    const QRectF lamp(box.right() - 6 - lampW, std::round((h - lampH) / 2), lampW, lampH);
    DrawLamp(p, lamp, lit);
    const QRectF textBox(4, 1, lamp.left() - 6, h - 2);
    const qreal px = h >= 25 ? 13 : 12;
    const QFont font = HasCjk(caption) ? CjkFont(px) : LatinFont(px, true);
    DrawCaption(p, textBox, Qt::AlignCenter, caption, font,
                lit ? QColor(255, 246, 232) : colours::Caption());
}

// The caption takes the top 52%, and the lamp is a bar 62% as wide and 6 high at 66% of the
// height: a 60 × 40 image gets a 37-wide bar at x 12, y 26.
void DrawBarButton(QImage& image, const QString& caption, bool lit) {
    QPainter p(&image);
    PrepareHighQuality(p);
    const QRectF box(0, 0, image.width(), image.height());
    DrawKeycap(p, box, lit);
    const qreal w = image.width(), h = image.height();
    const QRectF textBox(2, 3, w - 4, h * 0.52);
    DrawCaption(p, textBox, Qt::AlignCenter, caption, CjkFont(14),
                lit ? QColor(255, 248, 236) : colours::Caption());
    const qreal barW = std::round(w * 0.62), barH = 6;
    const QRectF bar(std::round((w - barW) / 2), std::round(h * 0.66), barW, barH);
    DrawLamp(p, bar, lit);
}

// The name is right-aligned in box, and its baseline sits at the centre plus half of ascent minus
// descent, which centres it vertically. The silver gradient runs over box rather than over the
// glyphs, and the orange rule sits 2 pixels under the descent, inset 2 at each end.
void DrawNameplate(QPainter& p, const QRectF& box, qreal pixelSize) {
    p.save();
    QFont font = LatinFont(pixelSize, true);
    font.setItalic(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 106);
    QPainterPath text;
    const QString name = QStringLiteral("Melvaro");
    const qreal w = TextWidth(font, name);
    const QFontMetricsF fm(font);
    const QPointF origin(box.right() - w, box.center().y() + (fm.ascent() - fm.descent()) / 2);
    text.addText(origin, font, name);
    p.setPen(Qt::NoPen);
    p.setBrush(colours::Shadow());
    p.drawPath(text.translated(0, 1.2));
    QLinearGradient silver(box.topLeft(), box.bottomLeft());
    silver.setColorAt(0, QColor(236, 239, 243));
    silver.setColorAt(0.55, QColor(168, 174, 182));
    silver.setColorAt(1, QColor(206, 211, 217));
    p.setBrush(silver);
    p.drawPath(text);
    // An orange rule under the name, like a lit edge.
    p.setBrush(colours::LampOn());
    p.drawRect(QRectF(origin.x() + 2, origin.y() + fm.descent() + 2, w - 4, 2));
    p.restore();
}

} // namespace melvaro::artwork
