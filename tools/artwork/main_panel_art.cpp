/*
 * Draws the main panel's background bitmap 132 from the positions that the main panel template
 * gives its controls: section dividers, wells, group frames, captions, fader scales and flow
 * arrows. It then cuts the fader tracks, lamp buttons and bar buttons out of that same background,
 * each at the place of the first control that shows it, and hands every piece to the BitmapSink.
 * ControlRect turns dialog items into pixel rectangles and underlies every placement.
 * DrawMainPanel draws the background before anything else, because every cut-out is taken from it.
 */
#include "art_style.h"
#include "artwork.h"
#include "fader_art.h"

#include "res/templates.h"

#include <QMap>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace melvaro::artwork {
namespace {

using platform::DialogItem;

// Pixels per dialog unit; ControlRect multiplies template coordinates by it.
constexpr int kPx = platform::kPixelsPerDialogUnit;
// The typographic minus sign, which M puts in front of the negative scale figures.
const QString kMinus = QStringLiteral("\u2212");

// Returns the pixel rectangle of a main-panel control. It prints the id and aborts if the template
// has no such control, so a template change that drops a control stops the tool instead of drawing
// at a wrong place.
QRect Main(int controlId) {
    const DialogItem* item = res::FindItem(res::MainPanelTemplate(), controlId);
    if (!item) {
        std::fprintf(stderr, "main panel has no control %d\n", controlId);
        std::abort();
    }
    return ControlRect(*item);
}

// Integer centre column of a control; for example, left 100 and width 31 give 100 + 15 = 115.
int CentreX(int controlId) {
    const QRect r = Main(controlId);
    return r.left() + r.width() / 2;
}

// Figures of the scales, top first, at even fractions of the travel.
QList<ScaleMark> Even(const QStringList& texts) {
    QList<ScaleMark> out;
    // Spreads the figures evenly from fraction 0 at the top to 1 at the bottom; five figures give
    // 0, 0.25, 0.5, 0.75 and 1.
    for (int i = 0; i < texts.size(); ++i)
        out.append({double(i) / (texts.size() - 1), texts[i]});
    return out;
}

// Places each figure at value / range. For example, with range 99 the value 20 lands at about
// 0.202, and 99 lands exactly at the bottom.
QList<ScaleMark> At(std::initializer_list<std::pair<int, QString>> marks, int range) {
    QList<ScaleMark> out;
    for (const auto& [value, text] : marks)
        out.append({double(value) / range, text});
    return out;
}

// M(6) gives the minus sign followed by 6, for the negative figures of the scales.
QString M(int n) {
    return kMinus + QString::number(n);
}

// The fader's bitmap id doubles as the track id. Track aborts on an unknown id, so every fader
// passed here must show a known track bitmap.
void Scale(QPainter& p, int faderId, const QList<ScaleMark>& marks) {
    const DialogItem* item = res::FindItem(res::MainPanelTemplate(), faderId);
    DrawScale(p, ControlRect(*item), Track(item->bitmap), marks);
}

// A caption centred over a control, its baseline box ending at bottom.
void CaptionOver(QPainter& p, int controlId, int bottom, const QString& text, bool title = false) {
    // The caption box is 120 pixels wide and centred on this column, so text wider than that is
    // clipped or overflows according to DrawCaption.
    const int cx = CentreX(controlId);
    // Titles use the bold 13-pixel CJK font; ordinary captions use the 12-pixel mixed font.
    const QFont font = title ? CjkFont(13, true) : MixedFont(12);
    DrawCaption(p, QRectF(cx - 60, bottom - 16, 120, 16), Qt::AlignHCenter | Qt::AlignBottom, text,
                font, title ? colours::Title() : colours::Caption());
}

// A caption of one or two lines centred over the output fader, ending at bottom.
void FaderCaption(QPainter& p, int faderId, int bottom, const QStringList& lines) {
    const DialogItem* item = res::FindItem(res::MainPanelTemplate(), faderId);
    const TrackSpec& track = Track(item->bitmap);
    // The centre is the cap's column, not the control's: the fader's left edge plus the track's
    // left inset plus half the cap width. For example, 40 + 10 + 20 / 2 = 60.
    const int cx = ControlRect(*item).left() + track.left + track.thumbSize.width() / 2;
    const QFont font = MixedFont(12);
    int y = bottom - 14 * int(lines.size());
    for (const QString& line : lines) {
        DrawCaption(p, QRectF(cx - 50, y, 100, 14), Qt::AlignHCenter | Qt::AlignBottom, line, font,
                    colours::Caption());
        y += 14;
    }
}

void ReadoutWindow(QPainter& p, int readoutId) {
    DrawReadoutWindow(p, Main(readoutId));
}

// Treble, mid and bass readouts of a tone group, each with its caption.
void ToneReadouts(QPainter& p, const std::array<int, 3>& readouts) {
    // The captions are in the same order as readouts: treble, mid, bass.
    const QString captions[] = {QStringLiteral("高音"), QStringLiteral("中音"),
                                QStringLiteral("低音")};
    // One display window behind the three, as on a desk's tone strip.
    DrawReadoutWindow(p, Main(readouts[0]).united(Main(readouts[2])));
    // Each caption's box ends 4 pixels above its own readout.
    for (int i = 0; i < 3; ++i)
        CaptionOver(p, readouts[i], Main(readouts[i]).top() - 4, captions[i]);
}

QImage DrawBackground() {
    // NewBitmap gives the background the design size registered for bitmap 132, and every
    // coordinate below is in that bitmap's pixels.
    QImage image = NewBitmap(132, colours::Panel());
    QPainter p(&image);
    PrepareHighQuality(p);
    const int w = image.width(), h = image.height();

    // Edge of the desk front: dark outline, light top-left bevel.
    p.setPen(QPen(colours::Shadow(), 1));
    // Half-pixel offsets centre the 1-pixel pen on pixel rows and columns, so the outline stays
    // one sharp pixel wide.
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    p.setPen(QPen(QColor(96, 102, 110), 1));
    p.drawLine(QPointF(1.5, 1.5), QPointF(w - 2, 1.5));
    p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, h - 2));

    // Section dividers between microphone, music and output.
    DrawDivider(p, {4, 196.5}, {w - 4.0, 196.5});
    // The dividers at y 196.5 and 396.5 separate the three sections. Upper frames end at 192,
    // music frames run from 206 to 392, and output frames start at 404.
    DrawDivider(p, {4, 396.5}, {w - 4.0, 396.5});

    const int frameTop = 8;

    // ---- Microphone section --------------------------------------------
    const QRect mic1 = Main(1039), mic6 = Main(1049);
    // QRect::bottom is inclusive, so bottom + 5 − (top − 4) equals the span's height + 8: a
    // 4-pixel margin on every side of the microphone buttons 1039 to 1049.
    DrawWell(p, QRectF(mic1.left() - 4, mic1.top() - 4, mic1.width() + 8,
                       mic6.bottom() + 5 - (mic1.top() - 4)));
    DrawNameplate(p, QRectF(92, 22, 106, 40), 27);

    // Microphone tone.
    const QRect micTone(Main(1017).left() - 20, frameTop, 0, 0);
    // The tone frame runs from 20 pixels left of the treble readout to 11 pixels past the bass
    // readout, and from frameTop to y 192.
    const QRectF toneFrame(micTone.left(), frameTop, Main(1021).right() + 11 - micTone.left(),
                           192 - frameTop);
    DrawGroupFrame(p, toneFrame, QStringLiteral("话筒音调"));
    ToneReadouts(p, {1017, 1019, 1021});
    // The same tone figures serve the music tone faders further down.
    const auto toneMarks = Even({"+12", "+6", "0", M(6), M(12)});
    for (int fader : {1015, 1018, 1020})
        Scale(p, fader, toneMarks);
    // Flow arrows run at y 101, across the gap between neighbouring frames, so the chain reads
    // left to right at one height.
    DrawFlow(p, {{mic1.right() + 7.0, 101}, {toneFrame.left() - 1, 101}});

    // Noise gate, exciter, feedback suppression.
    const QRect gate = Main(1063), feedback = Main(1026);
    const QRectF dynFrame(gate.left() - 22, frameTop, gate.width() + 22 + 20, 192 - frameTop);
    DrawGroupFrame(p, dynFrame);
    DrawCaption(p, QRectF(dynFrame.left(), feedback.top() - 19, dynFrame.width(), 16),
                Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("反馈抑制"), CjkFont(12),
                colours::Caption());
    // The feedback scale counts down from 5 at the top to off at the bottom, in steps of 0.2.
    Scale(
        p, 1026,
        {{0, "5"}, {0.2, "4"}, {0.4, "3"}, {0.6, "2"}, {0.8, "1"}, {1.0, QStringLiteral("关闭")}});
    DrawFlow(p, {{toneFrame.right() + 2, 101}, {dynFrame.left() - 1, 101}});

    // Microphone volume with its maximum.
    const QRect micVol = Main(1022), micMax = Main(1103);
    const QRectF volFrame(micVol.left() - 14, frameTop, micMax.right() + 14 - (micVol.left() - 14),
                          192 - frameTop);
    DrawGroupFrame(p, volFrame, QStringLiteral("话筒音量"));
    CaptionOver(p, 1022, micVol.top() - 4, QStringLiteral("MIC音量"));
    ReadoutWindow(p, 1022);
    Scale(p, 1016,
          At({{0, "0"}, {20, M(20)}, {40, M(40)}, {60, M(60)}, {80, M(80)}, {99, M(99)}}, 99));
    CaptionOver(p, 1103, micMax.top() - 5, QStringLiteral("MIC 最大音量"));
    DrawFieldBezel(p, micMax);
    DrawFlow(p, {{dynFrame.right() + 2, 101}, {volFrame.left() - 1, 101}});

    // Effect: the reverb panel button feeds the effect volume.
    const QRect reverb = Main(1076), fxFader = Main(1024);
    // The effect frame reaches w − 6, which is the right edge of the panel less its margin.
    const QRectF fxFrame(reverb.left() - 8, frameTop, w - 6 - (reverb.left() - 8), 192 - frameTop);
    DrawGroupFrame(p, fxFrame, QStringLiteral("效果音量"), CentreX(1025));
    ReadoutWindow(p, 1025);
    Scale(p, 1024,
          At({{0, "0"}, {20, M(20)}, {40, M(40)}, {60, M(60)}, {80, M(80)}, {99, M(99)}}, 99));
    const qreal fxX = reverb.left() + reverb.width() / 2.0;
    // An elbow path goes down from 8 pixels below the reverb button to y 126, then across to 28
    // pixels short of the effect fader's left edge.
    DrawFlow(p, {{fxX, reverb.bottom() + 8.0}, {fxX, 126}, {fxFader.left() - 28.0, 126}});

    // ---- Music section --------------------------------------------------
    const QRect autoSrc = Main(1029), bgm = Main(1038);
    const QRectF srcWell(autoSrc.left() - 4, autoSrc.top() - 4, autoSrc.width() + 8,
                         bgm.bottom() + 5 - (autoSrc.top() - 4));
    DrawWell(p, srcWell);
    // The input selection title sits at y 197, just below the first divider.
    DrawCaption(p, QRectF(srcWell.left() - 10, 197, srcWell.width() + 20, 18), Qt::AlignCenter,
                QStringLiteral("输入选择"), CjkFont(13, true), colours::Title());

    const int musicTop = 206;
    const QRect inVol = Main(1007);
    const QRectF inFrame(inVol.left() - 18, musicTop, inVol.width() + 18 + 12, 392 - musicTop);
    DrawGroupFrame(p, inFrame, QStringLiteral("输入音量"));
    ReadoutWindow(p, 1007);
    // The input volume range is 31 with 19 at the top, so 0 dB sits at 19 / 31, about 0.613 of the
    // travel.
    Scale(p, 1006, At({{0, "19"}, {7, "12"}, {13, "6"}, {19, "0"}, {25, M(6)}, {31, M(12)}}, 31));
    // One height for every flow arrow of the music section, 22.5 pixels below the top of button
    // 1104, keeps the arrows on a single line.
    const qreal flowY = Main(1104).top() + 22.5;
    DrawFlow(p, {{srcWell.right() + 3, flowY}, {inFrame.left() - 1, flowY}});

    const QRect vocal = Main(1104), pitch = Main(1106);
    DrawFlow(p, {{inFrame.right() + 2, flowY}, {vocal.left() - 3.0, flowY}});
    DrawFlow(p, {{vocal.right() + 5.0, flowY}, {pitch.left() - 3.0, flowY}});

    const QRect musicTre = Main(1011), musicBass = Main(1014);
    const QRectF musicToneFrame(musicTre.left() - 18, musicTop,
                                musicBass.right() + 10 - (musicTre.left() - 18), 392 - musicTop);
    DrawGroupFrame(p, musicToneFrame, QStringLiteral("音乐音调"));
    ToneReadouts(p, {1011, 1013, 1014});
    for (int fader : {1008, 1009, 1010})
        Scale(p, fader, toneMarks);
    DrawFlow(p, {{pitch.right() + 5.0, flowY}, {musicToneFrame.left() - 1, flowY}});

    const QRect musicVol = Main(1023), musicMax = Main(1101);
    const QRectF musicVolFrame(musicVol.left() - 18, musicTop,
                               musicMax.right() + 14 - (musicVol.left() - 18), 392 - musicTop);
    DrawGroupFrame(p, musicVolFrame, QStringLiteral("音乐音量"), CentreX(1023));
    ReadoutWindow(p, 1023);
    Scale(p, 1012, Even({"0", M(20), M(40), M(60), M(80)}));
    CaptionOver(p, 1101, musicMax.top() - 5, QStringLiteral("音乐 最大音量"));
    DrawFieldBezel(p, musicMax);
    DrawFlow(p, {{musicToneFrame.right() + 2, flowY}, {musicVolFrame.left() - 1, flowY}});

    // ---- Output section -------------------------------------------------
    const QRect left0 = Main(1055), centre = Main(1057), right7 = Main(1070);
    // The well spans from 14 pixels left of the centre button to the right edge of button 1055,
    // with the same inclusive-bottom arithmetic as the microphone well.
    const QRectF outWell(centre.left() - 14, left0.top() - 4,
                         left0.right() + 5 - (centre.left() - 14),
                         right7.bottom() + 5 - (left0.top() - 4));
    DrawWell(p, outWell);
    const QFont outFont = MixedFont(12);
    auto pairCaption = [&](int leftId, int rightId, const QString& text) {
        const QRect a = Main(leftId), b = Main(rightId);
        // The caption fills the space between the well's left edge + 2 and 3 pixels before the
        // left button, and runs from the top of the first button to the bottom of the second.
        const QRectF box(outWell.left() + 2, a.top(), a.left() - 3 - (outWell.left() + 2),
                         b.bottom() - a.top() + 1);
        DrawCaption(p, box, Qt::AlignCenter, text, outFont, colours::Caption());
        // A bracket tying the two buttons of one stereo output together.
        p.setPen(QPen(colours::Scale(), 1));
        // The bracket sits half a pixel off the grid, 3.5 pixels left of the upper button, and is
        // inset 4 and 3 pixels at its ends.
        const qreal x = a.left() - 3.5;
        p.drawLine(QPointF(x, a.top() + 4), QPointF(x, b.bottom() - 3));
    };
    pairCaption(1055, 1056, QStringLiteral("左右输出"));
    pairCaption(1062, 1066, QStringLiteral("辅助1输出"));
    pairCaption(1069, 1070, QStringLiteral("辅助2输出"));

    const int outTop = 404;
    const QRect outVol = Main(1027), share5 = Main(1005);
    const QRectF faderFrame(outVol.left() - 40, outTop, share5.right() + 14 - (outVol.left() - 40),
                            619 - outTop);
    DrawGroupFrame(p, faderFrame);
    // The divider stands midway between the output volume fader and the first share fader, moved
    // 16 pixels left. For example, (300 + 380) / 2 − 16 = 324.
    const qreal split = (outVol.right() + Main(1001).left()) / 2.0 - 16;
    DrawDivider(p, {split, outTop + 8.0}, {split, 612});
    // Every fader caption ends on this one line, 2 pixels above the output volume fader.
    const int captionBottom = outVol.top() - 2;
    FaderCaption(p, 1027, captionBottom, {QStringLiteral("输出音量")});
    FaderCaption(p, 1001, captionBottom, {QStringLiteral("MIC音量成分")});
    FaderCaption(p, 1002, captionBottom,
                 {QStringLiteral("音乐左声道"), QStringLiteral("音量成分")});
    FaderCaption(p, 1003, captionBottom,
                 {QStringLiteral("音乐右声道"), QStringLiteral("音量成分")});
    FaderCaption(p, 1004, captionBottom,
                 {QStringLiteral("效果左声道"), QStringLiteral("音量成分")});
    FaderCaption(p, 1005, captionBottom,
                 {QStringLiteral("效果右声道"), QStringLiteral("音量成分")});
    Scale(p, 1027, Even({"0", M(20), M(40), M(60), M(80)}));
    // The share faders read from 100% at the top to 0% at the bottom.
    const auto shareMarks = Even({"100%", "80%", "60%", "40%", "20%", "0%"});
    for (int fader : {1001, 1002, 1003, 1004, 1005})
        Scale(p, fader, shareMarks);

    // Bass output: phase and crossover points.
    const QRect normal = Main(1031), inverted = Main(1052), highPass = Main(1074),
                lowPass = Main(1075);
    const QRectF bassFrame(normal.left() - 12, outTop, w - 6 - (normal.left() - 12), 619 - outTop);
    DrawGroupFrame(p, bassFrame);
    DrawCaption(p, QRectF(normal.left(), normal.top() - 19, inverted.right() - normal.left(), 16),
                Qt::AlignCenter, QStringLiteral("相位"), CjkFont(13, true), colours::Title());
    DrawCaption(p, QRectF(highPass.left(), highPass.top() - 19, highPass.width(), 16),
                Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("高通频点"), CjkFont(12),
                colours::Caption());
    DrawCaption(p, QRectF(lowPass.left(), lowPass.top() - 19, lowPass.width(), 16),
                Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("低通频点"), CjkFont(12),
                colours::Caption());
    DrawFlow(p, {{faderFrame.right() + 2, 521}, {bassFrame.left() - 1, 521}});
    return image;
}

// The first control of the panel that shows a bitmap: its place decides the
// piece of background the picture carries.
QMap<int, QPoint> FirstPlaces(const platform::DialogTemplate& dialog) {
    // Each bitmap keeps only its first control's place. Later controls that show the same bitmap
    // reuse that cut, so they carry the background of the first control's spot.
    QMap<int, QPoint> places;
    for (const DialogItem& item : dialog.items)
        if (item.bitmap != 0 && !places.contains(item.bitmap))
            places.insert(item.bitmap, ControlRect(item).topLeft());
    return places;
}

} // namespace

// Scales the template position by kPx. Controls that show a bitmap, and faders that have one, take
// the bitmap's design size; all other controls take cx and cy times kPx.
QRect ControlRect(const DialogItem& item) {
    const QPoint at(item.x * kPx, item.y * kPx);
    if (item.bitmap != 0 &&
        (platform::ShowsBitmap(item.kind) || item.kind == platform::ControlKind::Fader))
        return QRect(at, DesignSize(item.bitmap));
    return QRect(at, QSize(item.cx * kPx, item.cy * kPx));
}

void DrawMainPanel(BitmapSink& sink) {
    // Every piece below is cut from this image, so it must be drawn before them.
    const QImage background = DrawBackground();
    sink.AddBitmap(132, background);
    const QColor panel = colours::Panel();
    const QMap<int, QPoint> places = FirstPlaces(res::MainPanelTemplate());

    // Fader tracks cut from the panel at their faders; caps on their own.
    for (int track : {133, 136, 138, 139, 140, 141, 142, 143}) {
        // QMap::value returns (0,0) for a track that no control shows, so such a track would be
        // cut from the panel's top-left corner.
        QImage image = CutOut(background, places.value(track), DesignSize(track), panel);
        DrawTrack(image, Track(track));
        sink.AddBitmap(track, image, places.value(track));
    }
    for (int thumb : {134, 137}) {
        // The caps are drawn on a plain panel-colour bitmap with no place, because they move along
        // the track and carry no fixed piece of background.
        QImage image = NewBitmap(thumb, panel);
        DrawThumb(image);
        sink.AddBitmap(thumb, image);
    }

    // The ids come in pairs for one button, but the lit picture is not always the second id (156
    // is lit, 157 is not), so each entry carries its own flag.
    struct Lamp {
        int id;
        const char* caption;
        bool lit;
    };
    const Lamp lamps[] = {
        {146, "自动", false},     {147, "自动", true},     {148, "VOD", false},
        {149, "VOD", true},       {150, "DVD", false},     {151, "DVD", true},
        {152, "VCD", false},      {153, "VCD", true},      {154, "BGM", false},
        {155, "BGM", true},       {156, "MIC 1", true},    {157, "MIC 1", false},
        {158, "MIC 2", false},    {159, "MIC 2", true},    {160, "MIC 3", false},
        {161, "MIC 3", true},     {162, "MIC 4", false},   {163, "MIC 4", true},
        {164, "MIC 5", true},     {165, "MIC 5", false},   {166, "MIC 6", false},
        {167, "MIC 6", true},     {168, "正 相", false},   {169, "正 相", true},
        {170, "反 相", false},    {171, "反 相", true},    {173, "左", false},
        {175, "左", true},        {176, "右", false},      {177, "右", true},
        {178, "中置输出", false}, {179, "中置输出", true}, {180, "低音输出", true},
        {181, "低音输出", false}, {182, "噪音门", false},  {183, "噪音门", true},
        {184, "激 励", false},    {185, "激 励", true},
    };
    for (const Lamp& lamp : lamps) {
        const QPoint at = places.value(lamp.id);
        QImage image = CutOut(background, at, DesignSize(lamp.id), panel);
        DrawLampButton(image, QString::fromUtf8(lamp.caption), lamp.lit);
        sink.AddBitmap(lamp.id, image, at);
    }

    // The panel buttons: normal picture and the larger lit one for hover and press.
    struct Bar {
        int normal, hover;
        const char* caption;
    };
    for (const Bar& bar :
         {Bar{190, 203, "混响效果"}, Bar{204, 205, "歌声消除"}, Bar{206, 207, "变 调"}}) {
        // The hover picture is cut at the normal button's place, so both pictures share its
        // top-left corner even though the hover one is larger.
        const QPoint at = places.value(bar.normal);
        for (int id : {bar.normal, bar.hover}) {
            QImage image = CutOut(background, at, DesignSize(id), panel);
            // Only the hover id is drawn in the lit, larger style.
            DrawBarButton(image, QString::fromUtf8(bar.caption), id == bar.hover);
            sink.AddBitmap(id, image, at);
        }
    }
}

} // namespace melvaro::artwork
