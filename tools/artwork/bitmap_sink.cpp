/*
 * Holds the size every bitmap must have and the sink that turns drawn pictures into 16-bit BMP
 * files. AddBitmap checks a picture against its design size, quantises it with a dither keyed on
 * where it was cut from, then encodes and writes it. The quantised pixels are expanded back to 32
 * bits and kept, so later pictures and previews see exactly what the file holds. Failures are
 * gathered as error strings, except an unknown bitmap id, which ends the program.
 */
#include "bitmap_sink.h"

#include "bmp16/bmp16.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace melvaro::artwork {
namespace {

// Quantise, Encode and Expand all use this one layout, so the stored copy matches the written
// file.
constexpr auto kLayout = bmp16::Layout::Rgb565;

} // namespace

const QMap<int, QSize>& DesignSizes() {
    // Built once, on the first call. An id must be listed here before any drawer asks for it, or
    // DesignSize aborts.
    static const QMap<int, QSize> sizes = [] {
        QMap<int, QSize> m;
        m[131] = {200, 200}; // view tile
        m[132] = {960, 626}; // main panel
        m[133] = {51, 170};
        m[134] = {46, 25};
        m[136] = {25, 120};
        m[137] = {24, 16};
        m[138] = {34, 115};
        m[139] = {32, 116};
        m[140] = {30, 114};
        m[141] = {30, 115};
        m[142] = {26, 124};
        m[143] = {25, 89};
        m[144] = {1024, 53}; // status strip
        // Ranges are inclusive: 146 to 155 gives ten bitmaps of 61 x 24.
        for (int id = 146; id <= 155; ++id)
            m[id] = {61, 24};
        for (int id = 156; id <= 171; ++id)
            m[id] = {61, 26};
        m[173] = m[175] = {44, 21};
        m[176] = m[177] = {44, 22};
        for (int id = 178; id <= 181; ++id)
            m[id] = {92, 25};
        for (int id = 182; id <= 185; ++id)
            m[id] = {65, 28};
        m[189] = {324, 16};
        m[190] = {71, 47};
        m[192] = {700, 330}; // effect panel
        m[193] = {39, 127};
        m[194] = {28, 18};
        for (int id : {195, 196, 197, 198, 199, 202})
            m[id] = {63, 26};
        m[203] = m[205] = m[207] = {74, 51};
        m[204] = m[206] = {70, 45};
        return m;
    }();
    return sizes;
}

QSize DesignSize(int bitmapId) {
    const auto it = DesignSizes().find(bitmapId);
    if (it == DesignSizes().end()) {
        std::fprintf(stderr, "no design size for bitmap %d\n", bitmapId);
        std::abort();
    }
    return *it;
}

QImage NewBitmap(int bitmapId, const QColor& fill) {
    // The fill covers whatever the drawer leaves untouched.
    QImage image(DesignSize(bitmapId), QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QImage CutOut(const QImage& source, QPoint origin, QSize size, const QColor& fill) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter p(&image);
    // The source rectangle is clipped to the source image, so the part that runs past its edge
    // keeps the fill. For example, origin (950, 600) and size (61, 26) on a 960 x 626 source copy
    // 10 x 26 pixels.
    p.drawImage(QPoint(0, 0), source, QRect(origin, size));
    return image;
}

BitmapSink::BitmapSink(QString outDir, QString previewDir)
    : outDir_(std::move(outDir)), previewDir_(std::move(previewDir)) {
    // Only the bitmaps folder is made here; AddPng and AddPreview make their own folders when they
    // write.
    QDir().mkpath(outDir_ + QStringLiteral("/bitmaps"));
}

void BitmapSink::AddBitmap(int bitmapId, const QImage& image, QPoint ditherOrigin) {
    // A picture of the wrong size is recorded as an error and is neither written nor stored, so
    // Stored later returns a null image for that id.
    if (image.size() != DesignSize(bitmapId)) {
        errors_ << QStringLiteral("bitmap %1 drawn at %2 x %3")
                       .arg(bitmapId)
                       .arg(image.width())
                       .arg(image.height());
        return;
    }
    // RGB32 gives opaque 0xffRRGGBB words, the form that Quantise is handed below.
    const QImage argb = image.convertToFormat(QImage::Format_RGB32);
    // Scan lines may be padded, so rows are copied one at a time into a packed buffer, with row y
    // starting at y * width.
    std::vector<std::uint32_t> pixels(std::size_t(argb.width()) * argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y));
        std::copy(row, row + argb.width(), pixels.begin() + std::ptrdiff_t(y) * argb.width());
    }
    // The dither is keyed on ditherOrigin, the picture's place in the panel it was cut from, so
    // its pattern follows the panel's own coordinates.
    const auto quantised = bmp16::Quantise(argb.width(), argb.height(), pixels, kLayout, true,
                                           ditherOrigin.x(), ditherOrigin.y());
    const auto bytes = bmp16::Encode(argb.width(), argb.height(), quantised, kLayout);
    const QString path = QStringLiteral("%1/bitmaps/%2.bmp").arg(outDir_).arg(bitmapId);
    std::string error;
    // A failed write returns before storing, so Written lists only the files that were written.
    if (!bmp16::WriteFile(path.toStdString(), bytes, &error)) {
        errors_ << QString::fromStdString(error);
        return;
    }
    // Each quantised value is expanded back to 32 bits, so the stored image and its preview show
    // the colours the BMP holds, not the colours that were drawn.
    QImage stored(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(stored.scanLine(y));
        for (int x = 0; x < stored.width(); ++x)
            row[x] = bmp16::Expand(quantised[std::size_t(y) * stored.width() + x], kLayout);
    }
    stored_[bitmapId] = stored;
    AddPreview(QStringLiteral("%1.png").arg(bitmapId), stored);
}

void BitmapSink::AddPng(const QString& relativePath, const QImage& image) {
    const QString path = outDir_ + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // PNGs are saved as drawn: no size check, no quantising, and nothing is kept for Stored.
    if (!image.save(path, "PNG"))
        errors_ << QStringLiteral("%1: cannot write").arg(path);
}

void BitmapSink::AddPreview(const QString& name, const QImage& image) {
    // Previews are optional. An empty preview folder turns them off, and a failed save is ignored.
    if (previewDir_.isEmpty())
        return;
    QDir().mkpath(previewDir_);
    image.save(previewDir_ + QLatin1Char('/') + name, "PNG");
}

QImage BitmapSink::Stored(int bitmapId) const {
    return stored_.value(bitmapId);
}

} // namespace melvaro::artwork
