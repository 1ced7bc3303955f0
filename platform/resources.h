#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>
#include <span>
#include <string_view>

namespace melvaro::platform {

// Resources are addressed by number, as the program's code names them. The
// files are compiled in as Qt resources, packed by the build: ":/bitmaps/<id>.bmp",
// ":/cursors/<id>.bmp", ":/icons/melvaro.bmp" (the last two from PNG files,
// alpha kept). A missing resource gives an
// empty result, never an error: callers decide what an absent picture means.

inline constexpr int kHandCursorId = 135;
inline constexpr int kProgramIconId = 128;

// Only the low 16 bits of a resource number count.
constexpr int ResourceNumber(unsigned id) {
    return static_cast<int>(id & 0xFFFFu);
}

// The bitmap at its stored size: a compiled-in one as the build packs it, a
// 32-bit image (Format_RGB32) lying in the resources; a registered picture as
// it was registered; a null image when there is none.
QImage LoadBitmap(unsigned id);

// Pictures registered at run time take precedence over compiled-in ones. Tests
// use them for pictures of known content; a null image removes the entry.
void RegisterBitmap(unsigned id, const QImage& image);
void ClearRegisteredBitmaps();

// Cursor resources carry their hot spot here: the PNG files have none.
std::optional<QCursor> LoadCursor(unsigned id);

// The hand cursor of clickable controls: resource 135 (32 x 32, hot spot 12,1),
// or the system's pointing hand while the resource is missing.
QCursor HandCursor();

// Icon 128 is the program icon; a null icon when missing.
QIcon LoadIcon(unsigned id);

// The string table is data compiled into the program and handed over once at
// start-up; an unknown number gives an empty string.
struct StringEntry {
    int id;
    std::string_view text; // UTF-8
};
void SetStringTable(std::span<const StringEntry> table);
QString LoadString(unsigned id);

} // namespace melvaro::platform
