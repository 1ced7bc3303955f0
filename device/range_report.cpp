/*
 * Finds block bytes outside their field's min to max range and words them for the user.
 * OutOfRangeText takes the offsets in block order from OutOfRangeOffsets, names the first `listed`
 * with byte and range, and counts the rest.
 */
#include "range_report.h"

#include "field_reading.h"
#include "field_table.h"
#include "parameter_names.h"

namespace melvaro {

std::vector<std::size_t> OutOfRangeOffsets(const ParameterBlock& block) {
    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const FieldFacts& facts = FactsOf(FieldAtOffset(offset).field);
        // The range is looked up by field alone, so every index of a repeated field shares one
        // range.
        if (block[offset] < facts.min || block[offset] > facts.max) {
            offsets.push_back(offset);
        }
    }
    return offsets;
}

std::string OutOfRangeText(const ParameterBlock& block, std::size_t listed) {
    const std::vector<std::size_t> offsets = OutOfRangeOffsets(block);
    if (offsets.empty()) {
        return {};
    }
    std::string text = std::to_string(offsets.size()) +
                       (offsets.size() == 1 ? " parameter lies" : " parameters lie") +
                       " outside their ranges: ";
    for (std::size_t i = 0; i < offsets.size() && i < listed; ++i) {
        const std::size_t offset = offsets[i];
        text += (i == 0 ? "" : "; ") + ParameterName(offset) + " holds #" +
                std::to_string(block[offset]) + " (takes " +
                RangeText(FieldAtOffset(offset).field) + ")";
    }
    // With 7 offsets and listed at 5, the loop names five and this adds "; and 2 more".
    if (offsets.size() > listed) {
        text += "; and " + std::to_string(offsets.size() - listed) + " more";
    }
    return text;
}

} // namespace melvaro
