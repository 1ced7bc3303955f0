#include "platform/resources.h"

#include <QPixmap>
#include <QResource>

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <map>

namespace melvaro::platform {

namespace {

// All resource tables are used on the UI thread only.
std::map<int, QImage>& RegisteredBitmaps() {
    static std::map<int, QImage> bitmaps;
    return bitmaps;
}

std::span<const StringEntry>& Strings() {
    static std::span<const StringEntry> strings;
    return strings;
}

// Each compiled-in bitmap is made once per process and shared by every
// control that shows it.
std::map<int, QImage>& LoadedBitmaps() {
    static std::map<int, QImage> bitmaps;
    return bitmaps;
}

std::uint32_t Le32(const uchar* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v; // the machines we build for are little-endian, as the file is
}

// A bitmap as the build packs it (tools/bitmap_pack): a 32-bit BMP of
// 0xFFRRGGBB pixels, or for the large backgrounds a 16-bit one of 5-6-5
// pixels, rows top first, uncompressed in the resources. It is wrapped where
// it lies: nothing is decoded, converted or copied, and the pages are shared
// with every other process of the program. Anything else gives a null image
// and is read the ordinary way.
QImage WrapPacked(const QResource& resource) {
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        return {};
    const uchar* data = resource.data();
    const qint64 size = resource.size();
    if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M')
        return {};
    const std::uint32_t offset = Le32(data + 10);
    const auto width = static_cast<std::int32_t>(Le32(data + 18));
    const auto height = -static_cast<std::int32_t>(Le32(data + 22));
    const std::uint32_t bitsAndPlanes = Le32(data + 26);
    const std::uint32_t compression = Le32(data + 30);
    const bool wide = bitsAndPlanes == (32u << 16 | 1u) && compression == 0;
    const bool withAlpha = bitsAndPlanes == (32u << 16 | 1u) && compression == 3 &&
                           Le32(data + 14) >= 108 && offset >= 122 &&
                           Le32(data + 54) == 0x00FF0000 && Le32(data + 58) == 0x0000FF00 &&
                           Le32(data + 62) == 0x000000FF && Le32(data + 66) == 0xFF000000;
    const bool narrow = bitsAndPlanes == (16u << 16 | 1u) && compression == 3 && offset >= 66 &&
                        Le32(data + 54) == 0xF800 && Le32(data + 58) == 0x07E0 &&
                        Le32(data + 62) == 0x001F;
    if (Le32(data + 14) < 40 || !(wide || narrow || withAlpha) || width <= 0 || height <= 0 ||
        width > 0x8000 || height > 0x8000)
        return {};
    const qint64 rowBytes = narrow ? (qint64(width) * 2 + 3) / 4 * 4 : qint64(width) * 4;
    if (qint64(offset) + rowBytes * height > size)
        return {};
    const uchar* pixels = data + offset;
    if (reinterpret_cast<std::uintptr_t>(pixels) % 4 != 0)
        return {};
    return QImage(pixels, width, height, rowBytes,
                  narrow      ? QImage::Format_RGB16
                  : withAlpha ? QImage::Format_ARGB32
                              : QImage::Format_RGB32);
}

QImage Widened(const QImage& narrow) {
    QImage image(narrow.size(), QImage::Format_RGB32);
    for (int y = 0; y < narrow.height(); ++y)
        WidenRgb565(reinterpret_cast<const quint16*>(narrow.constScanLine(y)),
                    reinterpret_cast<QRgb*>(image.scanLine(y)), narrow.width());
    return image;
}

// The icon and the cursor, packed by the build with their alpha channel:
// wrapped where they lie, with no decoder and no image plug-in to ask.
QImage StoredPicture(const QString& path) {
    return WrapPacked(QResource(path));
}

struct CursorFacts {
    int id;
    int hotX, hotY;
};
constexpr CursorFacts kCursors[] = {{kHandCursorId, 12, 1}};

} // namespace

void WidenRgb565(const quint16* in, QRgb* out, int count) {
    int i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: a background's rows are widened at every paint.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0),
                  blue = _mm_set1_epi32(0x001F);
    const auto widen = [&](__m128i c) {
        const __m128i r = _mm_slli_epi32(_mm_and_si128(c, red), 8);
        const __m128i g = _mm_slli_epi32(_mm_and_si128(c, green), 5);
        const __m128i b = _mm_slli_epi32(_mm_and_si128(c, blue), 3);
        return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, alpha));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), widen(_mm_unpacklo_epi16(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4),
                         widen(_mm_unpackhi_epi16(v, zero)));
    }
#endif
    for (; i < count; ++i) {
        const unsigned c = in[i];
        out[i] = 0xFF000000u | (c & 0xF800u) << 8 | (c & 0x07E0u) << 5 | (c & 0x001Fu) << 3;
    }
}

QImage LoadBitmap(unsigned id) {
    QImage image = LoadStoredBitmap(id);
    if (image.format() != QImage::Format_RGB16)
        return image;
    // Made once and kept: only what draws a background whole asks for this.
    static std::map<int, QImage> widened;
    auto it = widened.find(ResourceNumber(id));
    if (it == widened.end())
        it = widened.emplace(ResourceNumber(id), Widened(image)).first;
    return it->second;
}

QImage LoadStoredBitmap(unsigned id) {
    const int number = ResourceNumber(id);
    if (number == 0)
        return {};
    auto& registered = RegisteredBitmaps();
    if (auto it = registered.find(number); it != registered.end())
        return it->second;
    auto& loaded = LoadedBitmaps();
    if (auto it = loaded.find(number); it != loaded.end())
        return it->second;
    const QString path = QStringLiteral(":/bitmaps/%1.bmp").arg(number);
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    QImage image = WrapPacked(resource);
    if (image.isNull())
        image = QImage(path, "BMP");
    if (!image.isNull())
        loaded.emplace(number, image);
    return image;
}

void RegisterBitmap(unsigned id, const QImage& image) {
    const int number = ResourceNumber(id);
    if (image.isNull())
        RegisteredBitmaps().erase(number);
    else
        RegisteredBitmaps()[number] = image;
}

void ClearRegisteredBitmaps() {
    RegisteredBitmaps().clear();
}

std::optional<QCursor> LoadCursor(unsigned id) {
    const int number = ResourceNumber(id);
    for (const CursorFacts& facts : kCursors) {
        if (facts.id != number)
            continue;
        const QPixmap pixmap =
            QPixmap::fromImage(StoredPicture(QStringLiteral(":/cursors/%1.bmp").arg(number)));
        if (pixmap.isNull())
            return std::nullopt;
        return QCursor(pixmap, facts.hotX, facts.hotY);
    }
    return std::nullopt;
}

QCursor HandCursor() {
    static const std::optional<QCursor> hand = LoadCursor(kHandCursorId);
    return hand ? *hand : QCursor(Qt::PointingHandCursor);
}

QIcon LoadIcon(unsigned id) {
    if (ResourceNumber(id) != kProgramIconId)
        return {};
    const QImage image = StoredPicture(QStringLiteral(":/icons/melvaro.bmp"));
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

void SetStringTable(std::span<const StringEntry> table) {
    Strings() = table;
}

QString LoadString(unsigned id) {
    const int number = ResourceNumber(id);
    for (const StringEntry& entry : Strings()) {
        if (entry.id == number)
            return QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size()));
    }
    return {};
}

} // namespace melvaro::platform
