#pragma once

#include <QLine>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace melvaro {

// The drawing rules of the seven-segment readout, as pure functions: metrics
// from the control height, the segment code of each character, the lines of a
// character and where each character of a text starts.

struct SegmentMetrics {
    int thickness = 1; // t, also the pen width
    int length = 1;    // L, the length of a segment
};

// t = trunc(h × 0.06) and L = trunc(h × 0.35), each at least 1.
SegmentMetrics SegmentMetricsForHeight(int height);

// Segment bits: top 0x80, upper right 0x40, lower right 0x20, bottom 0x10,
// lower left 0x08, upper left 0x04, middle 0x02. Digits and '-' have codes;
// every other character has none (0).
std::uint8_t SegmentCode(QChar c);

// The lines that draw one character with its left edge at x; y from the top.
// A full stop is one short line on the baseline and a colon two short lines.
std::vector<QLine> CharacterLines(QChar c, int x, const SegmentMetrics& metrics);

// The x of every character: the first at 0, then L + 4t further per character,
// except t + L before a colon and L + 1 after one.
std::vector<int> CharacterPositions(const QString& text, const SegmentMetrics& metrics);

// Leading spaces up to minimumWidth characters (at most 40 added); 0 adds none.
QString PadText(const QString& text, int minimumWidth);

// printf-style formatting of one number. The format may hold one conversion
// (d, i, or f, F, e, E, g, G, with flags, width and precision) and literal text
// with %%; the number is passed as the conversion needs it (a whole number for
// d, a double for f). Any other format is refused (nullopt), never handed to
// printf, so that no format can read arguments that are not there.
std::optional<QString> FormatNumber(const QString& format, double number);

} // namespace melvaro
