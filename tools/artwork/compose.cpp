/*
 * Builds a preview of a dialog at start-up. The stored 16-bit background is centred in the
 * dialog's client area. Each visible template control is then drawn over it in a fixed sample
 * state. Pictures and fader parts come from the sink's stored copies, so AddBitmap must already
 * have run for every id involved. Readouts without a bitmap get seven-segment figures, while
 * edits, combo boxes and buttons get plain fills with sample text.
 */
#include "art_style.h"
#include "artwork.h"
#include "fader_art.h"

#include <QPainter>
#include <cmath>

// Previews of a panel as the program will show it at start-up; for looking
// at the artwork only, never written into res/.
namespace melvaro::artwork {
namespace {

// Seven-segment text drawn the way the program's readout draws it.
void DrawSegments(QPainter& p, const QRect& r, const QString& text, const QColor& colour) {
    // Stroke thickness t is 6% of the height and stroke length L is 35%, each at least one pixel.
    // For a 30-pixel readout, t = 1 and L = 10.
    const int h = r.height();
    const int t = std::max(1, int(h * 0.06));
    const int L = std::max(1, int(h * 0.35));
    p.save();
    p.translate(r.topLeft());
    p.setPen(QPen(colour, t));
    // Each character maps to a bitmask with one bit per stroke. Digits take theirs from the table,
    // '-' sets one bit, and every other character, space included, sets none.
    auto code = [](QChar c) -> int {
        static const int digits[] = {0xFC, 0x60, 0xDA, 0xF2, 0x66, 0xB6, 0xBE, 0xE0, 0xFE, 0xF6};
        if (c.isDigit())
            return digits[c.digitValue()];
        return c == QLatin1Char('-') ? 0x02 : 0;
    };
    int x = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Cells advance by L + 4t: with t = 1 and L = 10 they are 14 pixels apart, and the first
        // starts at the left edge.
        if (i > 0)
            x += L + 4 * t;
        const int bits = code(text[i]);
        auto seg = [&](int bit, int x1, int y1, int x2, int y2) {
            if (bits & bit)
                p.drawLine(x + x1, y1, x + x2, y2);
        };
        seg(0x80, 2 * t, t, L, t);
        seg(0x40, L + t, 2 * t, L + t, L + 2 * t);
        seg(0x20, L + t, L + 4 * t, L + t, 2 * L + 3 * t);
        seg(0x10, 2 * t, 2 * L + 4 * t, L, 2 * L + 4 * t);
        seg(0x08, t, L + 4 * t, t, 2 * L + 3 * t);
        seg(0x04, t, 2 * t, t, L + 2 * t);
        seg(0x02, 2 * t, L + 3 * t, L, L + 3 * t);
        // A '.' has code 0, so it gets only this short bottom stroke, in a cell of its own.
        if (text[i] == QLatin1Char('.'))
            p.drawLine(x + 2 * t, 2 * L + 4 * t, x + L / 2, 2 * L + 4 * t);
    }
    p.restore();
}

} // namespace

QImage ComposePanel(const BitmapSink& sink, const platform::DialogTemplate& dialog,
                    int backgroundId) {
    // The client size is the template size in dialog units times kPixelsPerDialogUnit. A
    // background larger than the client gets a negative offset, truncated toward zero, and is cut
    // off at the client edges.
    const QSize client(dialog.cx * platform::kPixelsPerDialogUnit,
                       dialog.cy * platform::kPixelsPerDialogUnit);
    QImage out(client, QImage::Format_RGB32);
    // This grey shows wherever the background does not cover the client area.
    out.fill(QColor(60, 60, 60));
    QPainter p(&out);
    const QImage background = sink.Stored(backgroundId);
    p.drawImage(QPoint((client.width() - background.width()) / 2,
                       (client.height() - background.height()) / 2),
                background);
    const bool effect = backgroundId == 192;
    // n counts the visible controls drawn so far and sets each fader's sample position.
    int n = 0;
    for (const platform::DialogItem& item : dialog.items) {
        if (!item.visible)
            continue;
        const QRect r = ControlRect(item);
        ++n;
        switch (item.kind) {
        case platform::ControlKind::Picture:
        case platform::ControlKind::HandPicture:
        case platform::ControlKind::ImageButton:
            if (item.bitmap)
                p.drawImage(r.topLeft(), sink.Stored(item.bitmap));
            break;
        case platform::ControlKind::Fader:
        case platform::ControlKind::Readout:
            if (item.bitmap) {
                const TrackSpec& track = Track(item.bitmap);
                p.drawImage(r.topLeft(), sink.Stored(item.bitmap));
                // Fader positions vary without randomness: the third visible control gets (3 * 37)
                // % 100 = 11, so its cap sits at 0.11 of its travel.
                const double fraction = ((n * 37) % 100) / 100.0;
                const QImage thumb = sink.Stored(track.thumbId);
                // ThumbCentre gives the row of the cap's centre within the track, so half the cap
                // height is taken off to reach its top. The cap sits track.left pixels into the
                // track.
                p.drawImage(QPoint(r.left() + track.left, r.top() + ThumbCentre(track, fraction) -
                                                              track.thumbSize.height() / 2),
                            thumb);
            } else {
                p.fillRect(r, Qt::black);
                // The effect panel's readouts show cyan figures and all others show yellow ones;
                // the leading spaces take up cells with no strokes.
                DrawSegments(p, r, effect ? QStringLiteral("  50") : QStringLiteral(" -12"),
                             effect ? QColor(0, 255, 255) : QColor(255, 255, 0));
            }
            break;
        case platform::ControlKind::Edit:
        case platform::ControlKind::NumberField:
            p.fillRect(r, QColor(255, 255, 0));
            p.setPen(Qt::black);
            p.setFont(LatinFont(16, true));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("-10"));
            break;
        case platform::ControlKind::ComboBox: {
            // Only a 22-pixel-high closed box is drawn, whatever height the control has.
            const QRect box(r.topLeft(), QSize(r.width(), 22));
            p.fillRect(box, Qt::black);
            p.setPen(QColor(140, 140, 140));
            // The -1 adjustment keeps the one-pixel outline inside the box.
            p.drawRect(box.adjusted(0, 0, -1, -1));
            p.setPen(QColor(255, 255, 0));
            p.setFont(CjkFont(14));
            p.drawText(box.adjusted(4, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("80.0     Hz"));
            break;
        }
        case platform::ControlKind::PushButton:
        case platform::ControlKind::DefPushButton:
            p.fillRect(r, QColor(70, 74, 80));
            p.setPen(Qt::white);
            p.setFont(LatinFont(12, true));
            // item.text is read as UTF-8 bytes.
            p.drawText(r, Qt::AlignCenter, QString::fromUtf8(item.text.data(), item.text.size()));
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace melvaro::artwork
