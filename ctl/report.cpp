/*
 * Builds the plain-text tables the tool prints for parameter blocks. One table covers a chosen
 * list of offsets, the other only the offsets where two blocks differ. Each row takes its name
 * from ParameterName and its reading from the field at that offset, turned into text. Every column
 * width is computed from all rows before any line is written, so the columns line up. Differences
 * feeds DiffTable, and AllOffsets supplies every offset for a full table.
 */
#include "ctl/report.h"

#include <algorithm>

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"

namespace melvaro::ctl {
namespace {

// Pads on the right only; a text already as long as width comes back unchanged, so a long cell
// pushes the next column right instead of being cut.
std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

// Right-aligns, so the raw byte 7 becomes "  7" under width 3.
std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Reads(const ParameterBlock& block, std::size_t offset) {
    return ReadingText(ReadingOf(FieldAtOffset(offset).field, block[offset]));
}

// Takes the widest name, at least the 9 of the header, plus two spaces of gap: a longest name of
// 14 gives 16, and no offsets gives 11.
std::size_t NameWidth(const std::vector<std::size_t>& offsets) {
    std::size_t width = 9; // "parameter"
    for (std::size_t offset : offsets) {
        width = std::max(width, ParameterName(offset).size());
    }
    return width + 2;
}

} // namespace

std::vector<std::size_t> AllOffsets() {
    std::vector<std::size_t> offsets(ParameterBlock::kSize);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = i;
    }
    return offsets;
}

std::string ParameterTable(const ParameterBlock& block, const std::vector<std::size_t>& offsets) {
    const std::size_t width = NameWidth(offsets);
    // The reading column is fixed at 12, so a longer reading shifts that row's raw column.
    std::string out = Pad("parameter", width) + Pad("reading", 12) + "raw\n";
    for (std::size_t offset : offsets) {
        out += Pad(ParameterName(offset), width) + Pad(Reads(block, offset), 12) +
               PadLeft(std::to_string(block[offset]), 3) + '\n';
    }
    return out;
}

std::vector<std::size_t> Differences(const ParameterBlock& a, const ParameterBlock& b) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        if (a[i] != b[i]) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

std::string DiffTable(const ParameterBlock& a, const ParameterBlock& b, const std::string& aLabel,
                      const std::string& bLabel) {
    const std::vector<std::size_t> offsets = Differences(a, b);
    const std::size_t width = NameWidth(offsets);
    // Column A is as wide as its label or its widest reading, plus 2; column B is last and needs
    // no padding.
    std::size_t aWidth = aLabel.size();
    for (std::size_t offset : offsets) {
        aWidth = std::max(aWidth, Reads(a, offset).size());
    }
    aWidth += 2;
    std::string out = Pad("parameter", width) + Pad(aLabel, aWidth) + bLabel + '\n';
    for (std::size_t offset : offsets) {
        out += Pad(ParameterName(offset), width) + Pad(Reads(a, offset), aWidth) +
               Reads(b, offset) + '\n';
    }
    return out;
}

} // namespace melvaro::ctl
