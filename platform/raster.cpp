/*
 * Does the pixel work of the controls on 32-bit pictures: block copies with copy, AND and OR,
 * masks built from a transparent colour, and the dotted focus rectangle. Every routine converts
 * its pictures to Format_RGB32 first, so rows can be walked as QRgb arrays. A mask and an image
 * changed by BuildMask, drawn with SrcAnd and then SrcPaint, draw a see-through picture.
 */
#include "platform/raster.h"

#include <algorithm>

namespace melvaro::platform {

QImage ToRasterFormat(const QImage& image) {
    // Null images and images already in the format come back unchanged; anything else is converted
    // into a new image.
    if (image.isNull() || image.format() == QImage::Format_RGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

void BitBlt(QImage& destination, int x, int y, int w, int h, const QImage& source, int sx, int sy,
            RasterOp op) {
    if (destination.isNull() || source.isNull() || w <= 0 || h <= 0)
        return;
    // The destination is converted in place, so the caller's image has the new format afterwards.
    if (destination.format() != QImage::Format_RGB32)
        destination = destination.convertToFormat(QImage::Format_RGB32);
    const QImage src = ToRasterFormat(source);

    // Clip against the source and the destination.
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    if (x < 0) {
        sx -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        sy -= y;
        h += y;
        y = 0;
    }
    // The block is then cut to what is left of both pictures to the right of and below the start
    // points. A width that comes to zero or less ends the copy.
    w = std::min({w, src.width() - sx, destination.width() - x});
    h = std::min({h, src.height() - sy, destination.height() - y});
    if (w <= 0 || h <= 0)
        return;

    for (int row = 0; row < h; ++row) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(sy + row)) + sx;
        auto* d = reinterpret_cast<QRgb*>(destination.scanLine(y + row)) + x;
        switch (op) {
        case RasterOp::SrcCopy:
            std::copy(s, s + w, d);
            break;
        case RasterOp::SrcAnd:
            for (int i = 0; i < w; ++i)
                d[i] = 0xFF000000u | (d[i] & s[i]);
            break;
        case RasterOp::SrcPaint:
            for (int i = 0; i < w; ++i)
                d[i] = 0xFF000000u | (d[i] | s[i]);
            break;
        }
    }
}

QImage BuildMask(QImage& image, ColorRef colour, int pickX, int pickY) {
    if (image.isNull())
        return {};
    image = ToRasterFormat(image);
    // Masks are built on the 32-bit copy, and the caller's image is replaced with it.
    QRgb key = ToQRgb(colour);
    if (colour == kPickPixelColour) {
        // A pick point outside the picture falls back to its nearest pixel.
        const int px = std::clamp(pickX, 0, image.width() - 1);
        const int py = std::clamp(pickY, 0, image.height() - 1);
        key = image.pixel(px, py);
    }
    // Only RGB is compared, so differences in alpha never keep a pixel from matching the key.
    key &= 0x00FFFFFFu;

    QImage mask(image.size(), QImage::Format_Mono);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const bool transparent = (row[x] & 0x00FFFFFFu) == key;
            mask.setPixel(x, y, transparent ? 1 : 0);
            // Black is neutral under OR, so the SrcPaint pass leaves the destination visible where
            // the mask let it through.
            if (transparent)
                row[x] = 0xFF000000u;
        }
    }
    return mask;
}

void DrawFocusRect(QImage& picture, const QRect& rect) {
    if (picture.isNull() || rect.isEmpty())
        return;
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    auto invert = [&picture](int x, int y) {
        // The dot pattern is fixed to the picture, so both passes hit the same pixels.
        if (((x + y) & 1) != 0 || !picture.rect().contains(x, y))
            return;
        auto* p = reinterpret_cast<QRgb*>(picture.scanLine(y)) + x;
        *p ^= 0x00FFFFFFu;
    };
    const QRect& r = rect;
    // QRect's right and bottom are inclusive. The checks keep a one-row or one-column rectangle
    // from inverting the same pixels twice, which would cancel them out.
    for (int x = r.left(); x <= r.right(); ++x) {
        invert(x, r.top());
        if (r.bottom() != r.top())
            invert(x, r.bottom());
    }
    // The side columns skip the top and bottom rows, so corner pixels are inverted only once.
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        invert(r.left(), y);
        if (r.right() != r.left())
            invert(r.right(), y);
    }
}

} // namespace melvaro::platform
