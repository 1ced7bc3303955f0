// Packs the committed 16-bit artwork into the form the program draws: a 32-bit
// BMP (0xFFRRGGBB, little-endian) with its rows top first and its pixels at a
// 4-byte boundary, so that the program wraps a picture where it lies in the
// resources instead of decoding and converting it at every start. Qt's own
// reader decodes the 16-bit files here, so the pixels are the ones the
// program showed when it decoded them itself.
//   melvaro-bitmap-pack OUT-DIR FILE.bmp...
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdint>
#include <cstdio>

namespace {

// Pixel rows start here: the 54 bytes of the two headers and 2 of padding.
constexpr int kPixelOffset = 56;

void Put16(QByteArray& out, int at, std::uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

void Put32(QByteArray& out, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray Pack(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowBytes = qsizetype(width) * 4;
    QByteArray out(kPixelOffset + rowBytes * height, '\0');
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, std::uint32_t(out.size()));
    Put32(out, 10, kPixelOffset);
    Put32(out, 14, 40);
    Put32(out, 18, std::uint32_t(width));
    Put32(out, 22, std::uint32_t(-height)); // negative: rows top first
    Put16(out, 26, 1);
    Put16(out, 28, 32);
    Put32(out, 30, 0); // uncompressed
    Put32(out, 34, std::uint32_t(rowBytes * height));
    Put32(out, 38, 3780); // 96 dots per inch
    Put32(out, 42, 3780);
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
        std::fprintf(stderr, "usage: melvaro-bitmap-pack OUT-DIR FILE.bmp...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QImage image(path, "BMP");
        if (image.isNull()) {
            std::fprintf(stderr, "melvaro-bitmap-pack: cannot read %s\n", argv[i]);
            return 1;
        }
        QFile out(outDir + QLatin1Char('/') + QFileInfo(path).fileName());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(Pack(image)) < 0 ||
            !out.flush()) {
            std::fprintf(stderr, "melvaro-bitmap-pack: cannot write %s\n",
                         qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
