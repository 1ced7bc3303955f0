#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>

// Fader tracks, fader caps and the scales printed beside them.
namespace melvaro::artwork {

// A track bitmap with the cap that runs in it and the insets the panels give
// the fader; together they fix where the cap centre lies for each value.
struct TrackSpec {
    int id;
    QSize size;
    int thumbId;
    QSize thumbSize;
    int left, top, right, bottom; // margins as the panels set them
    QList<double> ticks;          // fractions of the travel, 0 at the top
    QList<double> majorTicks;
};

const TrackSpec& Track(int trackId); // aborts for an unknown id
QList<int> TrackIds();
QList<int> ThumbIds();

// Cap centre, in track pixels from the top, for a fraction of the range
// (value − minimum) / (maximum − minimum); the fader's own rule, truncating.
int ThumbCentre(const TrackSpec& track, double fraction);

// Slot and tick marks onto image, which already holds the panel behind.
void DrawTrack(QImage& image, const TrackSpec& track);

// A grey fader cap filling the whole image.
void DrawThumb(QImage& image);

// One printed scale mark: a fraction of the travel and its figure.
struct ScaleMark {
    double fraction;
    QString text;
};

// Figures to the left of a track placed at trackRect (panel pixels), each at
// the height where the cap centre stands for that value.
void DrawScale(QPainter& p, const QRect& trackRect, const TrackSpec& track,
               const QList<ScaleMark>& marks, qreal pixelSize = 9.5);

} // namespace melvaro::artwork
