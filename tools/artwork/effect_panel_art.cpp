/*
 * Draws the effect panel background, then cuts its fader track and room lamp buttons out of that
 * picture. Positions come from the effect panel template. Effect turns a control's client
 * rectangle into background coordinates through Overhang, so frames, scales and cut-outs line up
 * once the background is drawn centred. DrawEffectPanel adds the background first, then the pieces
 * cut from it, passing each piece's place as its dither origin. The fader cap is drawn on a plain
 * bitmap instead.
 */
#include "art_style.h"
#include "artwork.h"
#include "fader_art.h"

#include "res/templates.h"

#include <cstdio>
#include <cstdlib>

namespace melvaro::artwork {
namespace {

using platform::DialogItem;

// The Unicode minus sign, placed before the lowest tone figure.
const QString kMinus = QStringLiteral("\u2212");

// The background is larger than the panel's client area and drawn centred,
// so a control at client point p lies over background point p + kOverhang.
QPoint Overhang() {
    const auto& t = res::EffectPanelTemplate();
    const QSize client(t.cx * platform::kPixelsPerDialogUnit,
                       t.cy * platform::kPixelsPerDialogUnit);
    // Example: if the client were 600 wide and the background 700, (600 - 700) / 2 = -50, giving
    // an overhang of +50 across.
    const QSize image = DesignSize(192);
    // The panel draws at (client − image) / 2, halves truncated toward zero.
    return {-((client.width() - image.width()) / 2), -((client.height() - image.height()) / 2)};
}

QRect Effect(int controlId) {
    const DialogItem* item = res::FindItem(res::EffectPanelTemplate(), controlId);
    // Every position on this panel depends on the template, so a missing control id ends the
    // program.
    if (!item) {
        std::fprintf(stderr, "effect panel has no control %d\n", controlId);
        std::abort();
    }
    return ControlRect(*item).translated(Overhang());
}

QImage DrawBackground() {
    // Flat panel colour covers the whole design size, overhang included.
    QImage image = NewBitmap(192, colours::Panel());
    QPainter p(&image);
    PrepareHighQuality(p);
    const auto& t = res::EffectPanelTemplate();
    const QRect client(Overhang(), QSize(t.cx * platform::kPixelsPerDialogUnit,
                                         t.cy * platform::kPixelsPerDialogUnit));

    // The edge of the visible panel.
    p.setPen(QPen(colours::Shadow(), 1));
    // The half-pixel insets put the one-pixel pen exactly on the client's outermost pixels.
    p.drawRect(QRectF(client).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(QColor(96, 102, 110), 1));
    p.drawLine(QPointF(client.left() + 1.5, client.top() + 1.5),
               QPointF(client.left() + 1.5, client.bottom() - 1));

    // Room choice.
    const QRect large = Effect(1093), small = Effect(1095);
    // One well surrounds controls 1093 to 1095, reaching 5 pixels beyond them on each side.
    DrawWell(p, QRectF(large.left() - 5, large.top() - 5, small.right() + 6 - (large.left() - 5),
                       large.height() + 10));
    // The title is right-aligned in the space from 20 pixels past those controls to 16 pixels
    // inside the client's right edge.
    DrawCaption(p,
                QRectF(small.right() + 20, large.top() - 2,
                       client.right() - 16 - small.right() - 20, large.height() + 4),
                Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("混响效果"), CjkFont(16, true),
                colours::Title());

    // Eight fader columns in two frames: echo and reverb, then the effect tone.
    const QString captions[] = {QStringLiteral("回声音量"), QStringLiteral("回声延时"),
                                QStringLiteral("回声重复"), QStringLiteral("混响音量"),
                                QStringLiteral("混响时间"), QStringLiteral("高 音"),
                                QStringLiteral("中 音"),    QStringLiteral("低 音")};
    // Frames start 30 pixels above the readouts, above the captions drawn 22 pixels over each
    // readout, and end 8 pixels above the client's bottom.
    const int top = Effect(1085).top() - 30;
    const int bottom = client.bottom() - 8;
    // The first frame spans readouts 1085 to 1089 and the second spans 1090 to 1092.
    const QRectF echoFrame(Effect(1085).left() - 20, top,
                           Effect(1089).right() + 12 - (Effect(1085).left() - 20), bottom - top);
    const QRectF toneFrame(Effect(1090).left() - 18, top,
                           Effect(1092).right() + 12 - (Effect(1090).left() - 18), bottom - top);
    DrawGroupFrame(p, echoFrame);
    DrawGroupFrame(p, toneFrame);
    // The flow arrow joins the two frames at the middle height of fader 1077.
    const qreal flowY = (Effect(1077).top() + Effect(1077).bottom()) / 2.0;
    DrawFlow(p, {{echoFrame.right() + 2, flowY}, {toneFrame.left() - 1, flowY}});

    // All readouts in a frame share one window, passed as the union of the first and last readout.
    DrawReadoutWindow(p, Effect(1085).united(Effect(1089)));
    DrawReadoutWindow(p, Effect(1090).united(Effect(1092)));
    for (int i = 0; i < 8; ++i) {
        // Readout 1085 + i belongs to fader 1077 + i. The first five scales read in percent, and
        // the last three read 12 down to minus 12.
        const int readoutId = 1085 + i, faderId = 1077 + i;
        const QRect readout = Effect(readoutId);
        DrawCaption(p, QRectF(readout.center().x() - 40, readout.top() - 22, 81, 17),
                    Qt::AlignHCenter | Qt::AlignBottom, captions[i], CjkFont(12),
                    colours::Caption());
        const QList<ScaleMark> marks =
            i < 5 ? QList<ScaleMark>{{0, "100%"}, {0.5, "50%"}, {1, "0%"}}
                  : QList<ScaleMark>{{0, "12"}, {0.5, "0"}, {1, kMinus + "12"}};
        // Every scale is laid out with Track(193), so its figures sit at the rows the cap's centre
        // reaches.
        DrawScale(p, Effect(faderId), Track(193), marks, 8.5);
    }
    return image;
}

} // namespace

void DrawEffectPanel(BitmapSink& sink) {
    const QImage background = DrawBackground();
    // The background is added before any cut, though each cut is taken from the drawn image rather
    // than the stored one.
    sink.AddBitmap(192, background);
    const QColor panel = colours::Panel();

    const QRect fader = Effect(1077);
    // The track is cut from under fader 1077, so it carries the panel behind it, and the slot and
    // ticks are drawn over that.
    QImage track = CutOut(background, fader.topLeft(), DesignSize(193), panel);
    DrawTrack(track, Track(193));
    sink.AddBitmap(193, track, fader.topLeft());
    // The cap is not cut from the background, so it is added with the default dither origin.
    QImage thumb = NewBitmap(194, panel);
    DrawThumb(thumb);
    sink.AddBitmap(194, thumb);

    struct Room {
        int id, controlId;
        const char* caption;
        bool lit;
    };
    // 195 to 197 are lit and 198, 199 and 202 are unlit; each is cut from under its own control.
    for (const Room& room : {Room{195, 1093, "大房间", true}, Room{196, 1094, "中房间", true},
                             Room{197, 1095, "小房间", true}, Room{198, 1096, "大房间", false},
                             Room{199, 1097, "中房间", false}, Room{202, 1098, "小房间", false}}) {
        const QPoint at = Effect(room.controlId).topLeft();
        QImage image = CutOut(background, at, DesignSize(room.id), panel);
        DrawLampButton(image, QString::fromUtf8(room.caption), room.lit);
        sink.AddBitmap(room.id, image, at);
    }
}

} // namespace melvaro::artwork
