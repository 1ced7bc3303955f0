/*
 * Computes the geometry and text of the seven-segment readout without any widget state. Metrics
 * scale with the height, PadText and CharacterPositions lay the text out from the left, and
 * CharacterLines turns each character into lines at its position. FormatNumber scans a
 * printf-style format by hand, accepting at most one numeric conversion, then calls snprintf with
 * an argument of the matching type.
 */
#include "widgets/segment_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace melvaro {

SegmentMetrics SegmentMetricsForHeight(int height) {
    // For a height of 50, t is 3 (3.0) and L is 17 (17.5 truncated); heights under 34 give t = 1.
    const double t = height * 0.06;
    const double l = height * 0.35;
    SegmentMetrics m;
    m.thickness = t < 1.0 ? 1 : static_cast<int>(t);
    m.length = l < 1.0 ? 1 : static_cast<int>(l);
    return m;
}

std::uint8_t SegmentCode(QChar c) {
    switch (c.unicode()) {
    case '0':
        return 0xFC;
    case '1':
        return 0x60;
    case '2':
        return 0xDA;
    case '3':
        return 0xF2;
    case '4':
        return 0x66;
    case '5':
        return 0xB6;
    case '6':
        return 0xBE;
    case '7':
        return 0xE0;
    case '8':
        return 0xFE;
    case '9':
        return 0xF6;
    case '-':
        return 0x02;
    // Unknown characters, space included, get 0, so CharacterLines draws nothing for them but they
    // still take a position.
    default:
        return 0;
    }
}

std::vector<QLine> CharacterLines(QChar c, int x, const SegmentMetrics& metrics) {
    const int t = metrics.thickness;
    const int L = metrics.length;
    std::vector<QLine> lines;
    if (c == QLatin1Char('.')) {
        lines.emplace_back(x + 2 * t, 2 * L + 4 * t, x + L / 2, 2 * L + 4 * t);
        return lines;
    }
    if (c == QLatin1Char(':')) {
        lines.emplace_back(x + 4 * t, L, x + L / 2 + 2 * t, L);
        lines.emplace_back(x + 4 * t, 2 * L + t, x + L / 2 + 2 * t, 2 * L + t);
        return lines;
    }
    const std::uint8_t code = SegmentCode(c);
    // Each set bit adds one line: horizontal segments span x + 2t to x + L, vertical ones sit at x
    // + t or x + L + t.
    if (code & 0x80)
        lines.emplace_back(x + 2 * t, t, x + L, t);
    if (code & 0x40)
        lines.emplace_back(x + L + t, 2 * t, x + L + t, L + 2 * t);
    if (code & 0x20)
        lines.emplace_back(x + L + t, L + 4 * t, x + L + t, 2 * L + 3 * t);
    if (code & 0x10)
        lines.emplace_back(x + 2 * t, 2 * L + 4 * t, x + L, 2 * L + 4 * t);
    if (code & 0x08)
        lines.emplace_back(x + t, L + 4 * t, x + t, 2 * L + 3 * t);
    if (code & 0x04)
        lines.emplace_back(x + t, 2 * t, x + t, L + 2 * t);
    if (code & 0x02)
        lines.emplace_back(x + 2 * t, L + 3 * t, x + L, L + 3 * t);
    return lines;
}

std::vector<int> CharacterPositions(const QString& text, const SegmentMetrics& metrics) {
    const int t = metrics.thickness;
    const int L = metrics.length;
    std::vector<int> positions;
    positions.reserve(static_cast<std::size_t>(text.size()));
    int x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // With t = 3 and L = 17 the text "12:30" gets x = 0, 29, 49, 67, 96.
        if (i > 0) {
            if (text.at(i) == QLatin1Char(':'))
                x += t + L;
            else if (text.at(i - 1) == QLatin1Char(':'))
                x += L + 1;
            else
                x += L + 4 * t;
        }
        positions.push_back(x);
    }
    return positions;
}

QString PadText(const QString& text, int minimumWidth) {
    if (minimumWidth <= 0 || text.size() >= minimumWidth)
        return text;
    // "5" with width 3 becomes two spaces and "5"; a large width still adds at most 40 spaces.
    const qsizetype spaces = std::min<qsizetype>(minimumWidth - text.size(), 40);
    return QString(spaces, QLatin1Char(' ')) + text;
}

std::optional<QString> FormatNumber(const QString& format, double number) {
    const std::string f = format.toStdString();
    char conversion = 0;
    std::size_t i = 0;
    // The scan skips literal text and %% pairs, and for a conversion steps over flags, width and
    // precision before checking the letter, so a '*' width or a length modifier such as l is
    // refused.
    while (i < f.size()) {
        if (f[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (i < f.size() && f[i] == '%') {
            ++i;
            continue;
        }
        if (conversion != 0)
            return std::nullopt; // a second conversion would read a missing argument
        while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos)
            ++i;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
            ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9')
                ++i;
        }
        if (i >= f.size() || std::string_view("diFfeEgG").find(f[i]) == std::string_view::npos)
            return std::nullopt;
        conversion = f[i];
        ++i;
    }

    auto print = [&f](auto value) -> std::optional<QString> {
        // The first call with a null buffer measures the exact length; the second writes into a
        // buffer one byte larger for the terminator, which resize then drops.
        const int size = std::snprintf(nullptr, 0, f.c_str(), value);
        if (size < 0)
            return std::nullopt;
        std::string out(static_cast<std::size_t>(size) + 1, '\0');
        std::snprintf(out.data(), out.size(), f.c_str(), value);
        out.resize(static_cast<std::size_t>(size));
        return QString::fromStdString(out);
    };
    if (conversion == 'd' || conversion == 'i') {
        // Whole numbers are truncated toward zero, as a cast would.
        const double whole = std::isnan(number) ? 0.0 : std::trunc(number);
        // Clamping to the int range keeps the cast defined: 3e10 prints as 2147483647 and NaN as
        // 0.
        const double clamped = std::clamp(whole, -2147483648.0, 2147483647.0);
        return print(static_cast<int>(clamped));
    }
    if (conversion == 0)
        return QString::fromStdString(f).replace(QStringLiteral("%%"), QStringLiteral("%"));
    return print(number);
}

} // namespace melvaro
