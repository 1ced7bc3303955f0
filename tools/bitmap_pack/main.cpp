// Packs the committed 16-bit artwork into the form the program draws: a 32-bit
// BMP (0xFFRRGGBB, little-endian) with its rows top first and its pixels at a
// 4-byte boundary, so that the program wraps a picture where it lies in the
// resources instead of decoding and converting it at every start. Qt's own
// reader decodes the 16-bit files here, so the pixels are the ones the
// program showed when it decoded them itself. PNG files (with an alpha
// channel) are packed the same way, alpha kept, as NAME.bmp.
// The large backgrounds stay at 16 bits (5-6-5, rows top first): at 32 bits
// the main panel's alone would be 2.4 MB in memory once drawn; the program
// widens their rows a band at a time as it draws them, by the same shifts
// the reader uses (each channel's bits moved to the top of its byte).
//   melvaro-bitmap-pack OUT-DIR FILE.bmp|FILE.png...
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdint>
#include <cstdio>

namespace {

// Pixel rows start here: the 54 bytes of the two headers and 2 of padding;
// at 16 bits, after the three channel masks and 2 of padding; with an alpha
// channel, after the longer header that carries the four masks, and 2 of
// padding.
constexpr int kPixelOffset = 56;
constexpr int kPixelOffset16 = 68;
constexpr int kPixelOffsetAlpha = 124;
constexpr int kAlphaHeaderSize = 108;
// Pictures larger than this at 32 bits are kept at 16.
constexpr qsizetype kLargestWideBytes = 512 * 1024;

void Put16(QByteArray& out, int at, std::uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

void Put32(QByteArray& out, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray Header(int width, int height, int bits, int offset, qsizetype rowBytes) {
    QByteArray out(offset + rowBytes * height, '\0');
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, std::uint32_t(out.size()));
    Put32(out, 10, std::uint32_t(offset));
    const bool alpha = bits == 32 && offset == kPixelOffsetAlpha;
    Put32(out, 14, alpha ? kAlphaHeaderSize : 40);
    Put32(out, 18, std::uint32_t(width));
    Put32(out, 22, std::uint32_t(-height)); // negative: rows top first
    Put16(out, 26, 1);
    Put16(out, 28, std::uint16_t(bits));
    Put32(out, 30, bits == 16 || alpha ? 3 : 0); // channel masks, or uncompressed
    Put32(out, 34, std::uint32_t(rowBytes * height));
    Put32(out, 38, 3780); // 96 dots per inch
    Put32(out, 42, 3780);
    if (bits == 16) {
        Put32(out, 54, 0xF800);
        Put32(out, 58, 0x07E0);
        Put32(out, 62, 0x001F);
    }
    if (alpha) {
        Put32(out, 54, 0x00FF0000);
        Put32(out, 58, 0x0000FF00);
        Put32(out, 62, 0x000000FF);
        Put32(out, 66, 0xFF000000);
        Put32(out, 70, 0x73524742); // 'sRGB'
    }
    return out;
}

// A picture with an alpha channel (the program's icon, its cursor), at 32 bits
// with the alpha kept (0xAARRGGBB, not premultiplied).
QByteArray PackWithAlpha(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    QByteArray out = Header(image.width(), image.height(), 32, kPixelOffsetAlpha, rowBytes);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            Put32(out, int(kPixelOffsetAlpha + rowBytes * y + x * 4), line[x]);
    }
    return out;
}

QByteArray Pack(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    if (qsizetype(width) * 4 * height > kLargestWideBytes) {
        const qsizetype rowBytes = (qsizetype(width) * 2 + 3) / 4 * 4;
        QByteArray out = Header(width, height, 16, kPixelOffset16, rowBytes);
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb c = line[x];
                // Kept only if widening gives these pixels back.
                if ((qRed(c) & 7) != 0 || (qGreen(c) & 3) != 0 || (qBlue(c) & 7) != 0)
                    return {};
                Put16(out, int(kPixelOffset16 + rowBytes * y + x * 2),
                      std::uint16_t((qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | qBlue(c) >> 3));
            }
        }
        return out;
    }
    const qsizetype rowBytes = qsizetype(width) * 4;
    QByteArray out = Header(width, height, 32, kPixelOffset, rowBytes);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            Put32(out, int(kPixelOffset + rowBytes * y + x * 4), 0xFF000000u | line[x]);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: melvaro-bitmap-pack OUT-DIR FILE.bmp|FILE.png...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        const bool png = info.suffix() == QLatin1String("png");
        const QImage image(path, png ? "PNG" : "BMP");
        if (image.isNull()) {
            std::fprintf(stderr, "melvaro-bitmap-pack: cannot read %s\n", argv[i]);
            return 1;
        }
        const QByteArray packed = png ? PackWithAlpha(image) : Pack(image);
        if (packed.isEmpty()) {
            std::fprintf(stderr, "melvaro-bitmap-pack: %s does not keep at 16 bits\n", argv[i]);
            return 1;
        }
        QFile out(outDir + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".bmp"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(packed) < 0 ||
            !out.flush()) {
            std::fprintf(stderr, "melvaro-bitmap-pack: cannot write %s\n",
                         qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
