#include "fader_art.h"

#include "art_style.h"

#include "panels/main_panel_controls.h"
#include "res/main_panel_ids.h"

#include <QLinearGradient>
#include <QMap>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace melvaro::artwork {
namespace {

QList<double> Steps(int count) {
    QList<double> out;
    for (int i = 0; i <= count; ++i)
        out.append(double(i) / count);
    return out;
}

QList<double> Fractions(std::initializer_list<int> values, int range) {
    QList<double> out;
    for (int v : values)
        out.append(double(v) / range);
    return out;
}

// A main panel track: its cap and the margins the panel gives its faders come
// from the panel's control table, so the scale marks sit where the cap stops.
TrackSpec MainTrack(int trackId, QSize size, QSize thumbSize, QList<double> ticks,
                    QList<double> majors) {
    for (const panel::FaderRow& row : panel::Faders()) {
        if (row.track != trackId)
            continue;
        return {trackId,
                size,
                row.thumb,
                thumbSize,
                row.margins.left,
                row.margins.top,
                row.margins.right,
                row.margins.bottom,
                ticks,
                majors};
    }
    std::fprintf(stderr, "no main panel fader runs in track %d\n", trackId);
    std::abort();
}

const QMap<int, TrackSpec>& Tracks() {
    static const QMap<int, TrackSpec> tracks = [] {
        namespace bmp = res::main_panel::bitmap;
        const QSize smallCap(24, 16);
        QMap<int, TrackSpec> m;
        // Output faders: volume 0..80 and shares 0..99 share this track, so
        // the marks divide the travel in twentieths.
        m.insert(bmp::kOutputTrack,
                 MainTrack(bmp::kOutputTrack, {51, 170}, {46, 25}, Steps(20), Steps(10)));
        // Input volume 0..31, shown as 19 down to -12: marks every 3 dB.
        m.insert(bmp::kInputVolumeTrack,
                 MainTrack(bmp::kInputVolumeTrack, {25, 120}, smallCap,
                           Fractions({0, 1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31}, 31),
                           Fractions({0, 7, 13, 19, 25, 31}, 31)));
        // Tone faders 0..24 (+12 to -12) and music volume 0..80: eighths.
        m.insert(bmp::kMusicToneTrack,
                 MainTrack(bmp::kMusicToneTrack, {34, 115}, smallCap, Steps(8), Steps(4)));
        m.insert(bmp::kMusicVolumeTrack,
                 MainTrack(bmp::kMusicVolumeTrack, {32, 116}, smallCap, Steps(8), Steps(4)));
        m.insert(bmp::kMicToneTrack,
                 MainTrack(bmp::kMicToneTrack, {30, 114}, smallCap, Steps(8), Steps(4)));
        // Microphone and effect volume 0..99, figures every 20.
        const auto volumeTicks = Fractions({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99}, 99);
        const auto volumeMajors = Fractions({0, 20, 40, 60, 80, 99}, 99);
        m.insert(bmp::kMicVolumeTrack,
                 MainTrack(bmp::kMicVolumeTrack, {30, 115}, smallCap, volumeTicks, volumeMajors));
        m.insert(bmp::kEffectVolumeTrack, MainTrack(bmp::kEffectVolumeTrack, {26, 124}, smallCap,
                                                    volumeTicks, volumeMajors));
        // Feedback suppression: off and five steps.
        m.insert(bmp::kFeedbackTrack,
                 MainTrack(bmp::kFeedbackTrack, {25, 89}, smallCap, Steps(5), Steps(5)));
        // Effect panel: 0..99 and 0..48 share the track; tenths.
        m.insert(193, {193, {39, 127}, 194, {28, 18}, 6, 4, 5, 3, Steps(10), Steps(2)});
        return m;
    }();
    return tracks;
}

} // namespace

const TrackSpec& Track(int trackId) {
    const auto it = Tracks().find(trackId);
    if (it == Tracks().end()) {
        std::fprintf(stderr, "no track %d\n", trackId);
        std::abort();
    }
    return *it;
}

QList<int> TrackIds() {
    return Tracks().keys();
}

QList<int> ThumbIds() {
    return {134, 137, 194};
}

int ThumbCentre(const TrackSpec& t, double fraction) {
    const int length = t.size.height(), thumb = t.thumbSize.height();
    return t.top + int(std::trunc(fraction * double(length - t.bottom - thumb - t.top))) +
           thumb / 2;
}

void DrawTrack(QImage& image, const TrackSpec& t) {
    QPainter p(&image);
    PrepareHighQuality(p);
    const int w = t.size.width();
    const int cx = t.left + t.thumbSize.width() / 2;
    const int slotHalf = w >= 45 ? 4 : 3;
    const int top = ThumbCentre(t, 0.0) - 5;
    const int bottom = ThumbCentre(t, 1.0) + 5;

    // Tick marks first; the slot cuts through their inner ends.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int innerGap = slotHalf + 2;
    for (double f : t.ticks) {
        const bool major = t.majorTicks.contains(f);
        const int y = ThumbCentre(t, f);
        // Keep clear of the track's edges where the next fader's figures stand.
        const int edge = w >= 36 ? 3 : 1;
        const int leftEnd = major ? edge : std::max(edge, cx - innerGap - 4);
        const int rightEnd = major ? w - 1 - edge : std::min(w - 1 - edge, cx + innerGap + 4);
        p.setPen(QColor(major ? 190 : 130, major ? 196 : 136, major ? 204 : 144));
        p.drawLine(leftEnd, y, cx - innerGap, y);
        p.drawLine(cx + innerGap, y, rightEnd, y);
        p.setPen(colours::Shadow());
        p.drawLine(leftEnd, y + 1, cx - innerGap, y + 1);
        p.drawLine(cx + innerGap, y + 1, rightEnd, y + 1);
    }

    // The slot: a dark cut with light catching its lower right lip.
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF slot(cx - slotHalf, top, 2 * slotHalf, bottom - top);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 126, 134));
    p.drawRoundedRect(slot.adjusted(0, 0, 1, 1), slotHalf, slotHalf);
    p.setBrush(QColor(2, 2, 3));
    p.drawRoundedRect(slot, slotHalf, slotHalf);
    QLinearGradient depth(slot.topLeft(), slot.topRight());
    depth.setColorAt(0, QColor(0, 0, 0));
    depth.setColorAt(0.7, QColor(22, 23, 26));
    depth.setColorAt(1, QColor(34, 36, 40));
    p.setBrush(depth);
    p.drawRoundedRect(slot.adjusted(1, 1.5, -0.5, -1), slotHalf - 1, slotHalf - 1);
    // The steel rail down the middle of the slot.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(58, 61, 66));
    p.drawLine(cx, top + 3, cx, bottom - 4);
}

void DrawThumb(QImage& image) {
    QPainter p(&image);
    const int w = image.width(), h = image.height();
    const int mid = h / 2; // the row of the cap centre, where the fader's value points
    p.fillRect(image.rect(), QColor(14, 15, 17));
    const QRect face(1, 1, w - 2, h - 2);
    // Concave cap: light falls on the upper half, the lower half turns away.
    QLinearGradient upper(0, face.top(), 0, mid);
    upper.setColorAt(0, QColor(226, 229, 233));
    upper.setColorAt(1, QColor(150, 155, 162));
    p.fillRect(QRect(face.left(), face.top(), face.width(), mid - face.top()), upper);
    QLinearGradient lower(0, mid, 0, face.bottom() + 1);
    lower.setColorAt(0, QColor(178, 182, 188));
    lower.setColorAt(1, QColor(92, 96, 103));
    p.fillRect(QRect(face.left(), mid, face.width(), face.bottom() + 1 - mid), lower);
    // Grip ridges across the cap.
    for (int y = face.top() + 2; y < face.bottom() - 1; y += 3) {
        if (std::abs(y - mid) < 2)
            continue;
        p.setPen(QColor(255, 255, 255, 46));
        p.drawLine(face.left() + 2, y, face.right() - 2, y);
        p.setPen(QColor(0, 0, 0, 46));
        p.drawLine(face.left() + 2, y + 1, face.right() - 2, y + 1);
    }
    // Rounded sides.
    QLinearGradient sides(face.left(), 0, face.right() + 1, 0);
    sides.setColorAt(0, QColor(0, 0, 0, 70));
    sides.setColorAt(0.12, QColor(0, 0, 0, 0));
    sides.setColorAt(0.88, QColor(0, 0, 0, 0));
    sides.setColorAt(1, QColor(0, 0, 0, 90));
    p.fillRect(face, sides);
    // The index line: black cut with a white fill, exactly on the centre row.
    p.setPen(QColor(20, 20, 22));
    p.drawLine(face.left(), mid - 1, face.right(), mid - 1);
    p.drawLine(face.left(), mid + 1, face.right(), mid + 1);
    p.setPen(QColor(252, 252, 252));
    p.drawLine(face.left(), mid, face.right(), mid);
    p.setPen(QColor(255, 255, 255, 120));
    p.drawLine(face.left() + 1, face.top(), face.right() - 1, face.top());
}

void DrawScale(QPainter& p, const QRect& trackRect, const TrackSpec& track,
               const QList<ScaleMark>& marks, qreal pixelSize) {
    p.save();
    for (const ScaleMark& m : marks) {
        const qreal y = trackRect.top() + ThumbCentre(track, m.fraction) + 0.5;
        const bool cjk = !m.text.isEmpty() && m.text.at(0).unicode() >= 0x2E80;
        const QFont font = cjk ? CjkFont(pixelSize + 1) : LatinFont(pixelSize);
        const QRectF box(trackRect.left() - 44, y - 8, 42, 16);
        DrawCaption(p, box, Qt::AlignRight | Qt::AlignVCenter, m.text, font, colours::Scale());
    }
    p.restore();
}

} // namespace melvaro::artwork
