#include "widgets/dib_image.h"

#include "platform/resources.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace melvaro {

namespace {

// Rows converted or drawn at a time when no full 32-bit copy is kept.
constexpr int kBandRows = 32;

int StoredRowBytes(int width, int bitCount) {
    return ((width * bitCount + 31) & ~31) / 8;
}

} // namespace

void CDibImage::Clear() {
    header_.reset();
    colourTable_.clear();
    pixels_.clear();
    palette_.reset();
    image_ = QImage();
}

bool CDibImage::LoadBitmapResource(unsigned id) {
    const QImage bitmap = platform::LoadBitmap(id);
    if (bitmap.isNull())
        return false;
    return CreateFromBitmap(bitmap);
}

bool CDibImage::CreateFromBitmap(const QImage& bitmap) {
    Clear();
    if (bitmap.isNull())
        return false;

    QImage source = bitmap;
    int bitCount = 24;
    if (source.depth() == 1) {
        source = source.convertToFormat(QImage::Format_Mono);
        bitCount = 1;
    } else if (source.depth() <= 8) {
        source = source.convertToFormat(QImage::Format_Indexed8);
        bitCount = 8;
    }
    const int width = source.width();
    const int height = source.height();

    // The block is sized as for 8 bits per pixel for every shallow source (a
    // 1-bit picture has room to spare) and for 24 bits for every deeper one.
    const int allocationRow = StoredRowBytes(width, bitCount <= 8 ? 8 : 24);
    pixels_.assign(static_cast<std::size_t>(allocationRow) * static_cast<std::size_t>(height), 0);

    Header header;
    header.width = width;
    header.height = height;
    header.bitCount = static_cast<std::uint16_t>(bitCount);
    header_ = header;

    if (bitCount <= 8) {
        colourTable_.assign(std::size_t{1} << bitCount, ColourEntry{});
        const QList<QRgb> table = source.colorTable();
        for (qsizetype i = 0; i < table.size() && i < static_cast<qsizetype>(colourTable_.size());
             ++i) {
            colourTable_[static_cast<std::size_t>(i)] = {
                static_cast<std::uint8_t>(qBlue(table[i])),
                static_cast<std::uint8_t>(qGreen(table[i])),
                static_cast<std::uint8_t>(qRed(table[i])), 0};
        }
    }

    const int rowBytes = StoredRowBytes(width, bitCount);
    // A deep picture is converted a band of rows at a time, so that a large
    // background never exists a third time as a full 32-bit copy.
    QImage band;
    int bandTop = -1;
    for (int row = 0; row < height; ++row) {
        // Bottom row first.
        const int y = height - 1 - row;
        if (bitCount == 24 && (bandTop < 0 || y < bandTop)) {
            bandTop = std::max(0, y - (kBandRows - 1));
            band = source.copy(0, bandTop, width, y - bandTop + 1)
                       .convertToFormat(QImage::Format_RGB32);
        }
        const uchar* line =
            bitCount == 24 ? band.constScanLine(y - bandTop) : source.constScanLine(y);
        std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(row) * rowBytes;
        if (bitCount == 24) {
            const auto* rgb = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x) {
                out[3 * x] = static_cast<std::uint8_t>(qBlue(rgb[x]));
                out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(rgb[x]));
                out[3 * x + 2] = static_cast<std::uint8_t>(qRed(rgb[x]));
            }
        } else {
            std::memcpy(out, line, static_cast<std::size_t>((width * bitCount + 7) / 8));
        }
    }

    CreatePalette();
    return true;
}

void CDibImage::CreatePalette() {
    palette_.reset();
    if (!header_ || header_->bitCount > 8)
        return;
    std::vector<QRgb> palette;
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
    return 1 << header_->bitCount;
}

int CDibImage::GetRowBytes() const {
    return header_ ? StoredRowBytes(header_->width, header_->bitCount) : 0;
}

const QImage& CDibImage::ToImage() const {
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
            switch (header_->bitCount) {
            case 24:
                out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
                break;
            case 8:
                out[x] = (*palette_)[in[x]];
                break;
            default: // 1 bit per pixel, leftmost pixel in the high bit
                out[x] = (*palette_)[(in[x / 8] >> (7 - x % 8)) & 1];
                break;
            }
        }
    }
    image_ = image;
    return image_;
}

void CDibImage::DrawBanded(QPainter& painter, int x, int y, const QRect& area) const {
    if (!header_)
        return;
    if (!image_.isNull() || header_->bitCount != 24) {
        painter.drawImage(QPoint(x, y), ToImage());
        return;
    }
    const int width = header_->width;
    const int height = header_->height;
    const QRect wanted = area.translated(-x, -y) & QRect(0, 0, width, height);
    if (wanted.isEmpty())
        return;
    const int rowBytes = GetRowBytes();
    QImage band(wanted.width(), std::min(kBandRows, wanted.height()), QImage::Format_RGB32);
    for (int top = wanted.top(); top <= wanted.bottom(); top += kBandRows) {
        const int rows = std::min(kBandRows, wanted.bottom() + 1 - top);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* in = pixels_.data() +
                                     static_cast<std::size_t>(height - 1 - (top + r)) * rowBytes +
                                     static_cast<std::size_t>(wanted.left()) * 3;
            auto* out = reinterpret_cast<QRgb*>(band.scanLine(r));
            for (int c = 0; c < wanted.width(); ++c)
                out[c] = qRgb(in[3 * c + 2], in[3 * c + 1], in[3 * c]);
        }
        painter.drawImage(QPoint(x + wanted.left(), y + top), band,
                          QRect(0, 0, wanted.width(), rows));
    }
}

void CDibImage::Draw(QPainter& painter, int x, int y) {
    DrawStretched(painter, x, y, GetWidth(), GetHeight());
}

void CDibImage::DrawStretched(QPainter& painter, int x, int y, int width, int height) {
    if (!header_)
        return;
    const QImage& image = ToImage();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(x, y, width, height), image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace melvaro
