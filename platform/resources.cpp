#include "platform/resources.h"

#include <QPixmap>
#include <QResource>

#include <cstdint>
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
// 0xFFRRGGBB pixels (of 0xAARRGGBB ones for the icon and the cursor), rows
// top first, uncompressed in the resources. It is wrapped where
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
    if (Le32(data + 14) < 40 || !(wide || withAlpha) || width <= 0 || height <= 0 ||
        width > 0x8000 || height > 0x8000)
        return {};
    const qint64 rowBytes = qint64(width) * 4;
    if (qint64(offset) + rowBytes * height > size)
        return {};
    const uchar* pixels = data + offset;
    if (reinterpret_cast<std::uintptr_t>(pixels) % 4 != 0)
        return {};
    return QImage(pixels, width, height, rowBytes,
                  withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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

QImage LoadBitmap(unsigned id) {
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
