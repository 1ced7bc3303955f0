/*
 * For each entry in kNeeds, a bitmap the resources lack under that id is drawn at the listed size
 * and kind and registered under the id, and the drawn ones are counted. Track draws a dark face
 * with tick marks on both edges and a centre slot. Thumb draws a vertical gradient with a middle
 * line. Button draws a framed face with a bar, bright or dim.
 */
#include "gallery/stand_in_art.h"

#include "platform/resources.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace melvaro::gallery {

namespace {

QImage Track(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x23, 0x26, 0x2b));
    QPainter p(&image);
    p.setPen(QColor(0x9a, 0xa0, 0xa8));
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks over h-16 with 8 px margins: for h=170, i=5 gives y=8+154*5/10=85 and i=10
        // gives 162. Every fifth tick is 6 px long, the rest 3.
        const int y = 8 + (h - 16) * i / 10;
        const int len = i % 5 == 0 ? 6 : 3;
        p.drawLine(1, y, 1 + len, y);
        // The same tick, mirrored to end at the right edge, w-2.
        p.drawLine(w - 2 - len, y, w - 2, y);
    }
    // A 4 px wide slot centred on the width, stopping 4 px short of each end.
    p.fillRect(QRect(w / 2 - 2, 4, 4, h - 8), QColor(0x05, 0x05, 0x06));
    return image;
}

QImage Thumb(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xd8, 0xda, 0xdd));
    g.setColorAt(0.5, QColor(0x8c, 0x90, 0x96));
    g.setColorAt(1, QColor(0x5a, 0x5e, 0x64));
    p.fillRect(image.rect(), g);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawLine(2, h / 2, w - 3, h / 2);
    return image;
}

QImage Button(int w, int h, bool lit) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x2d, 0x32));
    QPainter p(&image);
    p.setPen(QColor(0x8a, 0x90, 0x99));
    // Shrunk by one pixel so that the one-pixel outline stays inside the image.
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    // A bar half the width, centred, 4 px high and starting 10 px above the bottom; lit picks the
    // brighter colour.
    p.fillRect(QRect(w / 4, h - 10, w / 2, 4), lit ? QColor(255, 150, 20) : QColor(60, 40, 20));
    return image;
}

struct Need {
    int id;
    int w, h;
    enum { TrackArt, ThumbArt, NormalButton, LitButton } kind;
};

// The faders and image buttons of the gallery at their design sizes.
constexpr Need kNeeds[] = {
    {133, 51, 170, Need::TrackArt},    {134, 46, 25, Need::ThumbArt},
    {136, 25, 120, Need::TrackArt},    {137, 24, 16, Need::ThumbArt},
    {138, 34, 115, Need::TrackArt},    {139, 32, 116, Need::TrackArt},
    {140, 30, 114, Need::TrackArt},    {141, 30, 115, Need::TrackArt},
    {142, 26, 124, Need::TrackArt},    {143, 25, 89, Need::TrackArt},
    {193, 39, 127, Need::TrackArt},    {194, 28, 18, Need::ThumbArt},
    {190, 71, 47, Need::NormalButton}, {203, 74, 51, Need::LitButton},
    {204, 70, 45, Need::NormalButton}, {205, 74, 51, Need::LitButton},
    {206, 70, 45, Need::NormalButton}, {207, 74, 51, Need::LitButton},
};

} // namespace

int RegisterStandInArt() {
    int count = 0;
    for (const Need& need : kNeeds) {
        // A bitmap the resources already hold is kept and not counted.
        if (!platform::LoadBitmap(static_cast<unsigned>(need.id)).isNull())
            continue;
        QImage art;
        switch (need.kind) {
        case Need::TrackArt:
            art = Track(need.w, need.h);
            break;
        case Need::ThumbArt:
            art = Thumb(need.w, need.h);
            break;
        case Need::NormalButton:
        case Need::LitButton:
            art = Button(need.w, need.h, need.kind == Need::LitButton);
            break;
        }
        platform::RegisterBitmap(static_cast<unsigned>(need.id), art);
        ++count;
    }
    return count;
}

} // namespace melvaro::gallery
