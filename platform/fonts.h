#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace melvaro::platform {

// A font as the program asks for one: face name, height in pixels (positive:
// the whole cell, ascent plus descent; negative: the character height; 0: the
// default size) and weight 100..900.
struct LogicalFont {
    QString face;
    int height = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool antialiased = false;
};

// The face names the program uses are Windows faces; each is mapped once to a
// font of the Debian packages the set-up installs: 宋体 to a CJK face, Arial and
// MS Sans Serif to Liberation Sans.
void InstallFontSubstitutions();

// The CJK families the program names, the first one first; the program's
// own font (menus, status strip, boxes) names them before the system's.
QStringList CjkFamilies();
void InstallApplicationFont();

QFont MakeFont(const LogicalFont& logical);

// The small sans-serif face of tool tips and balloons.
QFont DefaultGuiFont();

// The font of a dialog template: face at the given point size, at 96 dots per inch.
QFont DialogFont(const QString& face, int points);

} // namespace melvaro::platform
