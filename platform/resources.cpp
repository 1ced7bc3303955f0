#include "platform/resources.h"

#include <QFile>
#include <QPixmap>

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
    const QString path = QStringLiteral(":/bitmaps/%1.bmp").arg(number);
    if (!QFile::exists(path))
        return {};
    return QImage(path, "BMP");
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
        QPixmap pixmap(QStringLiteral(":/cursors/%1.png").arg(number));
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
    const QString path = QStringLiteral(":/icons/melvaro.png");
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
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
