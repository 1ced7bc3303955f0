// Packs the committed 16-bit artwork into the form the program draws: a 32-bit
// BMP (0xFFRRGGBB, little-endian) with its rows top first and its pixels at a
// 4-byte boundary, so that the program wraps a picture where it lies in the
// resources instead of decoding and converting it at every start. Qt's own
// reader decodes the 16-bit files here, so the pixels are the ones the
// program showed when it decoded them itself. PNG files (with an alpha
// channel) are packed the same way, alpha kept, as NAME.bmp.
//   melvaro-bitmap-pack OUT-DIR FILE.bmp|FILE.png...
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdint>
#include <cstdio>

namespace {

// Pixel rows start here: the 54 bytes of the two headers and 2 of padding;
// with an alpha channel, after the longer header that carries the four
// channel masks, and 2 of padding.
constexpr int kPixelOffset = 56;
constexpr int kPixelOffsetAlpha = 124;
constexpr int kAlphaHeaderSize = 108;

void Put16(QByteArray& out, int at, std::uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

void Put32(QByteArray& out, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray Header(int width, int height, int offset, qsizetype rowBytes) {
    const bool alpha = offset == kPixelOffsetAlpha;
    QByteArray out(offset + rowBytes * height, '\0');
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, std::uint32_t(out.size()));
    Put32(out, 10, std::uint32_t(offset));
    Put32(out, 14, alpha ? kAlphaHeaderSize : 40);
    Put32(out, 18, std::uint32_t(width));
    Put32(out, 22, std::uint32_t(-height)); // negative: rows top first
    Put16(out, 26, 1);
    Put16(out, 28, 32);
    Put32(out, 30, alpha ? 3 : 0); // channel masks, or uncompressed
    Put32(out, 34, std::uint32_t(rowBytes * height));
    Put32(out, 38, 3780); // 96 dots per inch
    Put32(out, 42, 3780);
    if (alpha) {
        Put32(out, 54, 0x00FF0000);
        Put32(out, 58, 0x0000FF00);
        Put32(out, 62, 0x000000FF);
        Put32(out, 66, 0xFF000000);
        Put32(out, 70, 0x73524742); // 'sRGB'
    }
    return out;
}

// At 32 bits a pixel: opaque, or with the alpha kept (0xAARRGGBB, not
// premultiplied) for a picture that has one (the program's icon, its cursor).
QByteArray Pack(const QImage& source, bool alpha) {
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int offset = alpha ? kPixelOffsetAlpha : kPixelOffset;
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    QByteArray out = Header(image.width(), image.height(), offset, rowBytes);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            Put32(out, int(offset + rowBytes * y + x * 4), alpha ? line[x] : 0xFF000000u | line[x]);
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
        const QByteArray packed = Pack(image, png);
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
