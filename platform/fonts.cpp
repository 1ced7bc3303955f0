#include "platform/fonts.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace melvaro::platform {

namespace {

constexpr int kDefaultCellHeight = 16;

struct Substitution {
    const char* face;
    const char* replacement;
};

// 宋体 and its Latin name SimSun, and the two Latin faces of the program.
constexpr Substitution kSubstitutions[] = {
    {"宋体", "WenQuanYi Zen Hei"},       {"SimSun", "WenQuanYi Zen Hei"},
    {"Arial", "Liberation Sans"},        {"MS Sans Serif", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
};

} // namespace

void InstallFontSubstitutions() {
    for (const Substitution& s : kSubstitutions) {
        const QString face = QString::fromUtf8(s.face);
        const QString replacement = QString::fromUtf8(s.replacement);
        if (!QFont::substitutes(face).contains(replacement))
            QFont::insertSubstitution(face, replacement);
    }
}

QFont MakeFont(const LogicalFont& logical) {
    QFont font(logical.face);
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
    QFont probe = font;
    probe.setPixelSize(100);
    const qreal cell = QFontMetricsF(probe).height();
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
