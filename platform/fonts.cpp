#include "platform/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace melvaro::platform {

namespace {

constexpr int kDefaultCellHeight = 16;

struct Substitution {
    const char* face;
    const char* replacement;
};

// 宋体 and its Latin name SimSun, and the two Latin faces of the program.
// The CJK faces are those of the package's font dependency, either of its two.
constexpr Substitution kSubstitutions[] = {
    {"宋体", "WenQuanYi Zen Hei"},       {"宋体", "Noto Sans CJK SC"},
    {"SimSun", "WenQuanYi Zen Hei"},     {"SimSun", "Noto Sans CJK SC"},
    {"Arial", "Liberation Sans"},        {"MS Sans Serif", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
};

// The installed family that stands for a face of the program. Fonts are made
// with it directly: a face that is not installed would be looked for, missed
// and substituted at every new size, and its fallbacks asked of fontconfig
// under its own name besides the installed family's.
QString InstalledFamily(const QString& face) {
    for (const Substitution& s : kSubstitutions) {
        if (face == QString::fromUtf8(s.face))
            return QString::fromUtf8(s.replacement);
    }
    return face;
}

// About how many ems a family's cell is, to guess the size a cell height asks
// for; a wrong guess costs one more load of the face, nothing else.
qreal CellGuess(const QString& family) {
    struct Guess {
        const char* family;
        qreal ems;
    };
    static constexpr Guess kGuesses[] = {
        {"WenQuanYi Zen Hei", 1.26}, {"Noto Sans CJK SC", 1.45}, {"Liberation Sans", 1.12}};
    for (const Guess& g : kGuesses) {
        if (family == QLatin1String(g.family))
            return g.ems;
    }
    return 1.2;
}

// The cell height (ascent plus descent) of a face at 100 pixels, measured once
// per face, weight (of faces that have more than one), slant and antialiasing: measuring resolves
// the face and loads it, which costs more than all the rest of making a font. The face is loaded at
// the size a cell of `height` pixels most likely asks for, so that the size loaded for measuring is
// the one then drawn with; a copy of it at 100 pixels, which shares the loaded face, gives the same
// cell as loading the face at 100 pixels would. A family with a single face of a slant draws every
// weight with that face, the heavier ones emboldened as they are drawn, on the face's own cell.
bool OneFaceOfSlant(const QString& family, bool italic) {
    int faces = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style) == italic)
            ++faces;
    }
    return faces == 1;
}

qreal CellAt100(const QFont& font, int height) {
    using Key = std::tuple<QString, int, bool, int>;
    static std::map<Key, qreal> cells; // the UI thread only
    // All weights of a one-face family share one measurement, made on the
    // regular weight: the status strip's bold and regular labels load the
    // face once.
    const bool oneFace = OneFaceOfSlant(font.family(), font.italic());
    const int weight = oneFace ? static_cast<int>(QFont::Normal) : font.weight();
    const Key key{font.family(), weight, font.italic(), font.styleStrategy()};
    if (auto it = cells.find(key); it != cells.end())
        return it->second;
    QFont probe = font;
    probe.setWeight(static_cast<QFont::Weight>(weight));
    probe.setPixelSize(
        std::max(1, static_cast<int>(std::lround(height / CellGuess(font.family())))));
    QRawFont raw = QRawFont::fromFont(probe);
    if (raw.isValid())
        raw.setPixelSize(100);
    qreal cell = raw.isValid() ? raw.ascent() + raw.descent() : 0;
    if (cell <= 0) { // a face that cannot be copied at another size
        probe.setPixelSize(100);
        cell = QFontMetricsF(probe).height();
    }
    cells.emplace(key, cell);
    return cell;
}

} // namespace

void InstallFontSubstitutions() {
    for (const Substitution& s : kSubstitutions) {
        const QString face = QString::fromUtf8(s.face);
        const QString replacement = QString::fromUtf8(s.replacement);
        if (!QFont::substitutes(face).contains(replacement))
            QFont::insertSubstitution(face, replacement);
    }
}

QStringList CjkFamilies() {
    return {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")};
}

void InstallApplicationFont() {
    // Menus, the status strip and the message boxes are Chinese: they name the
    // CJK face first, so they never depend on what else a system has for it.
    // An installed one is named alone: a font of several families has Qt ask
    // fontconfig for the fallbacks of each script it draws at once, where one
    // family asks only for a character the face lacks.
    QFont font = QApplication::font();
    const QStringList cjk = CjkFamilies();
    if (cjk.contains(font.families().value(0)))
        return;
    // The installed families, not hasFamily(): that also resolves the name as
    // an alias through fontconfig, which an installed family does not need.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : cjk) {
        if (installed.contains(family)) {
            font.setFamilies({family});
            QApplication::setFont(font);
            return;
        }
    }
    QStringList families = cjk;
    families << font.families();
    if (font.families().isEmpty())
        families << font.family();
    font.setFamilies(families);
    QApplication::setFont(font);
}

QFont MakeFont(const LogicalFont& logical) {
    QFont font(InstalledFamily(logical.face));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(logical.weight, 100, 900)));
    font.setItalic(logical.italic);
    font.setUnderline(logical.underline);
    font.setStrikeOut(logical.strikeOut);
    font.setStyleStrategy(logical.antialiased ? QFont::PreferAntialias : QFont::PreferDefault);

    int height = logical.height == 0 ? kDefaultCellHeight : logical.height;
    if (height < 0) {
        font.setPixelSize(-height);
        return font;
    }
    // A positive height is the whole cell: scale the em so that ascent plus
    // descent come to that many pixels.
    const qreal cell = CellAt100(font, height);
    const int pixels = cell > 0 ? static_cast<int>(std::lround(height * 100.0 / cell)) : height;
    font.setPixelSize(std::max(1, pixels));
    return font;
}

QFont DefaultGuiFont() {
    return MakeFont({QStringLiteral("MS Sans Serif"), -11});
}

QFont DialogFont(const QString& face, int points) {
    LogicalFont logical;
    logical.face = face;
    logical.height = -static_cast<int>(std::lround(points * 96.0 / 72.0));
    return MakeFont(logical);
}

} // namespace melvaro::platform
