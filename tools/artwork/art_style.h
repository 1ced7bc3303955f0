#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

// The look shared by every picture: a dark anodised desk front, silver frames,
// light silk-screened captions, orange lamps. All flat colours are snapped to
// what 16-bit colour holds, so that pictures cut from a background match it.
namespace melvaro::artwork {

QColor Exact(QColor c); // nearest colour that 5-6-5 holds exactly

namespace colours {
QColor Panel();   // anodised face
QColor Plate();   // the plate inside a group frame
QColor Well();    // recessed plates behind button columns
QColor Caption(); // captions under a title
QColor Title();   // group titles
QColor Scale();   // scale figures
QColor Frame();   // silver frame
QColor Flow();    // signal-flow lines
QColor Shadow();  // engraving shadow
QColor LampOn();  // lit lamp
QColor LampOff(); // dark lamp
} // namespace colours

QFont CjkFont(qreal pixelSize, bool bold = false);
QFont LatinFont(qreal pixelSize, bool bold = false);
// Latin first, CJK glyphs from the CJK face: for mixed captions like "MIC音量".
QFont MixedFont(qreal pixelSize, bool bold = false);

// A painter on image with antialiasing for shapes and text.
void PrepareHighQuality(QPainter& p);

// Silk-screened text: a dark engraving shadow one pixel down, then the text.
void DrawCaption(QPainter& p, const QRectF& box, int alignment, const QString& text,
                 const QFont& font, const QColor& colour);

// Horizontal advance of text in font.
qreal TextWidth(const QFont& font, const QString& text);

// A silver rounded frame around a group; a title, when given, sits in a gap of
// the top edge.
void DrawGroupFrame(QPainter& p, const QRectF& box, const QString& title = {},
                    qreal titleCentreX = -1);

// A recessed plate (button wells, nameplates).
void DrawWell(QPainter& p, const QRectF& box, qreal radius = 5);

// A rounded bezel shaded from top to bottom: the rim of every window cut into
// a panel. Leaves the pen off.
void DrawBezel(QPainter& p, const QRectF& outer, const QColor& top, const QColor& bottom,
               qreal radius);

// The black window and bezel behind a readout or a number field whose control
// covers r; readouts side by side share one window (pass their union).
void DrawReadoutWindow(QPainter& p, const QRect& r);
void DrawFieldBezel(QPainter& p, const QRect& r);

// A signal-flow line through the points, ending in an arrow head.
void DrawFlow(QPainter& p, const QList<QPointF>& points, bool arrow = true);

// Engraved divider line from a to b (horizontal or vertical).
void DrawDivider(QPainter& p, QPointF a, QPointF b);

// Key caps, lamps and captions of the picture buttons.
void DrawKeycap(QPainter& p, const QRectF& box, bool raised = false);
void DrawLamp(QPainter& p, const QRectF& lamp, bool lit);

// A whole lamp button filling the picture: caption on the left, lamp at the
// right end. The picture already holds the panel behind it.
void DrawLampButton(QImage& image, const QString& caption, bool lit);

// A larger button with the caption on top and a lamp bar under it.
void DrawBarButton(QImage& image, const QString& caption, bool lit);

// The program's name plate.
void DrawNameplate(QPainter& p, const QRectF& box, qreal pixelSize);

} // namespace melvaro::artwork
