/*
 * Holds a picture in two forms: bottom-up rows in bitmap layout with a colour table for 1- and
 * 8-bit sources, and a 32-bit QImage for drawing. Deep sources keep only the QImage, and GetBits
 * builds their 24-bit rows on first use; shallow sources keep the rows, and ToImage builds their
 * QImage on first use through the palette CreatePalette makes. Both drawing paths go through
 * DrawPieceByPiece, which splits the drawing along the rectangles of the system clip.
 */
#include "widgets/dib_image.h"

#include "platform/resources.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace melvaro {

namespace {

int StoredRowBytes(int width, int bitCount) {
    // Rows are padded to a multiple of 32 bits: width 10 needs 12 bytes at 8 bits, 4 at 1 bit and
    // 32 at 24 bits.
    return ((width * bitCount + 31) & ~31) / 8;
}

// A window whose children cover parts of it paints through a clip of many
// rectangles, for which the painter keeps spans for every row times every
// rectangle (a quarter of a megabyte for the main panel); drawn one rectangle
// of the clip at a time it keeps none.
template <class DrawFn> void DrawPieceByPiece(QPainter& painter, const QRect& target, DrawFn draw) {
    const QPaintEngine* engine = painter.paintEngine();
    const QRegion system = engine != nullptr ? engine->systemClip() : QRegion();
    // With its own clip, a one-rectangle system clip or a non-affine transform the painter draws
    // once.
    if (painter.hasClipping() || system.rectCount() <= 1 || !painter.deviceTransform().isAffine()) {
        draw();
        return;
    }
    // The system clip is in device coordinates, so each piece is mapped back into the painter's
    // coordinates.
    const QTransform toLogical = painter.deviceTransform().inverted();
    for (const QRect& piece : system) {
        const QRect logical = toLogical.mapRect(piece);
        if (!logical.intersects(target))
            continue;
        painter.setClipRect(logical);
        draw();
    }
    // The function runs only when the painter had no clip, so switching clipping off restores that
    // state.
    painter.setClipping(false);
}

} // namespace

void CDibImage::Clear() {
    // Clearing first means a failed load leaves an empty picture, not the previous one.
    header_.reset();
    colourTable_.clear();
    pixels_.clear();
    palette_.reset();
    image_ = QImage();
}

bool CDibImage::LoadBitmapResource(unsigned id) {
    const QImage bitmap = platform::LoadBitmap(id);
    return !bitmap.isNull() && CreateFromBitmap(bitmap);
}

bool CDibImage::CreateFromBitmap(const QImage& bitmap) {
    Clear();
    if (bitmap.isNull())
        return false;

    Header header;
    header.width = bitmap.width();
    header.height = bitmap.height();
    if (bitmap.depth() > 8) {
        // Kept as the 32-bit picture the painter draws: a resource bitmap is
        // shared as it is, any other deep source converted once.
        header.bitCount = 24;
        header_ = header;
        image_ = bitmap.format() == QImage::Format_RGB32
                     ? bitmap
                     : bitmap.convertToFormat(QImage::Format_RGB32);
        return true;
    }

    QImage source = bitmap;
    int bitCount = 8;
    // A 1-bit source stays 1 bit; any other shallow depth becomes 8 bits indexed.
    if (source.depth() == 1) {
        source = source.convertToFormat(QImage::Format_Mono);
        bitCount = 1;
    } else {
        source = source.convertToFormat(QImage::Format_Indexed8);
    }
    const int width = source.width();
    const int height = source.height();

    // The block is sized as for 8 bits per pixel for every shallow source (a
    // 1-bit picture has room to spare).
    const int allocationRow = StoredRowBytes(width, 8);
    pixels_.assign(static_cast<std::size_t>(allocationRow) * static_cast<std::size_t>(height), 0);

    header.bitCount = static_cast<std::uint16_t>(bitCount);
    header_ = header;

    // The table has 2 or 256 entries in blue, green, red, reserved order; entries the source does
    // not fill stay zero.
    colourTable_.assign(std::size_t{1} << bitCount, ColourEntry{});
    const QList<QRgb> table = source.colorTable();
    for (qsizetype i = 0; i < table.size() && i < static_cast<qsizetype>(colourTable_.size());
         ++i) {
        colourTable_[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(qBlue(table[i])),
                                                     static_cast<std::uint8_t>(qGreen(table[i])),
                                                     static_cast<std::uint8_t>(qRed(table[i])), 0};
    }

    const int rowBytes = StoredRowBytes(width, bitCount);
    for (int row = 0; row < height; ++row) {
        // Bottom row first.
        std::memcpy(pixels_.data() + static_cast<std::size_t>(row) * rowBytes,
                    source.constScanLine(height - 1 - row),
                    static_cast<std::size_t>((width * bitCount + 7) / 8));
    }

    // ToImage reads palette_, so it must exist for any shallow picture.
    CreatePalette();
    return true;
}

const std::uint8_t* CDibImage::GetBits() const {
    if (!header_)
        return nullptr;
    // Rows are built once, 3 bytes per pixel in blue, green, red order, bottom row first.
    if (pixels_.empty() && header_->bitCount == 24) {
        const int width = header_->width;
        const int height = header_->height;
        const int rowBytes = GetRowBytes();
        pixels_.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height), 0);
        const QImage& image = ToImage();
        for (int row = 0; row < height; ++row) {
            const auto* rgb = reinterpret_cast<const QRgb*>(image.constScanLine(height - 1 - row));
            std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(row) * rowBytes;
            for (int x = 0; x < width; ++x) {
                out[3 * x] = static_cast<std::uint8_t>(qBlue(rgb[x]));
                out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(rgb[x]));
                out[3 * x + 2] = static_cast<std::uint8_t>(qRed(rgb[x]));
            }
        }
    }
    return pixels_.empty() ? nullptr : pixels_.data();
}

void CDibImage::CreatePalette() {
    palette_.reset();
    if (!header_ || header_->bitCount > 8)
        return;
    std::vector<QRgb> palette;
    // The count is capped at the table's size so it never reads beyond it.
    const int count = std::min<int>(GetColourCount(), static_cast<int>(colourTable_.size()));
    for (int i = 0; i < count; ++i) {
        const ColourEntry& e = colourTable_[static_cast<std::size_t>(i)];
        palette.push_back(qRgb(e.red, e.green, e.blue));
    }
    palette_ = std::move(palette);
}

int CDibImage::GetColourCount() const {
    if (!header_)
        return 0;
    if (header_->clrUsed != 0)
        return static_cast<int>(header_->clrUsed);
    // With clrUsed at 0 the count is 2 for 1 bit and 256 for 8 bits.
    return 1 << header_->bitCount;
}

int CDibImage::GetRowBytes() const {
    return header_ ? StoredRowBytes(header_->width, header_->bitCount) : 0;
}

const QImage& CDibImage::ToImage() const {
    // A deep picture keeps its 32-bit image from the start.
    if (!image_.isNull() || !header_)
        return image_;
    const int width = header_->width;
    const int height = header_->height;
    const int rowBytes = GetRowBytes();
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in =
            pixels_.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (header_->bitCount == 8)
                out[x] = (*palette_)[in[x]];
            else // 1 bit per pixel, leftmost pixel in the high bit
                out[x] = (*palette_)[(in[x / 8] >> (7 - x % 8)) & 1];
        }
    }
    // Cached: later calls return it without reading the rows again.
    image_ = image;
    return image_;
}

void CDibImage::DrawArea(QPainter& painter, int x, int y, const QRect& area) const {
    if (!header_)
        return;
    // The area is moved into picture coordinates and cut to the picture: a 64 x 32 picture at
    // (100, 50) with area (120, 40, 30 x 30) gives (20, 0, 30 x 20), drawn at (120, 50).
    const QRect wanted = area.translated(-x, -y) & QRect(0, 0, GetWidth(), GetHeight());
    if (wanted.isEmpty())
        return;
    const QPoint at(x + wanted.left(), y + wanted.top());
    const QImage& image = ToImage();
    DrawPieceByPiece(painter, QRect(at, wanted.size()),
                     [&] { painter.drawImage(at, image, wanted); });
}

void CDibImage::Draw(QPainter& painter, int x, int y) {
    DrawStretched(painter, x, y, GetWidth(), GetHeight());
}

void CDibImage::DrawStretched(QPainter& painter, int x, int y, int width, int height) {
    if (!header_)
        return;
    const QImage& image = ToImage();
    // Smoothing is off while stretching so pixels scale as blocks; the caller's setting is put
    // back after.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect target(x, y, width, height);
    DrawPieceByPiece(painter, target, [&] { painter.drawImage(target, image); });
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace melvaro
