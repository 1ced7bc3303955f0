#include "parameter_names.h"

#include <algorithm>
#include <array>

#include "field_table.h"
#include "parameter_block.h"

namespace melvaro {
namespace {

const std::array<std::string, ParameterBlock::kSize>& Names() {
    static const std::array<std::string, ParameterBlock::kSize> names = [] {
        std::array<std::string, ParameterBlock::kSize> built;
        for (std::size_t offset = 0; offset < built.size(); ++offset) {
            const FieldAt at = FieldAtOffset(offset);
            built[offset] = FieldName(at.field, at.index);
        }
        return built;
    }();
    return names;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Edit distance, case ignored: a wrong case is not a typing mistake worth counting.
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

const std::string& ParameterName(std::size_t offset) {
    return Names()[offset];
}

std::optional<std::size_t> OffsetOfName(std::string_view name) {
    const auto& names = Names();
    for (std::size_t offset = 0; offset < names.size(); ++offset) {
        if (names[offset] == name) {
            return offset;
        }
    }
    std::optional<std::size_t> found;
    for (std::size_t offset = 0; offset < names.size(); ++offset) {
        if (EqualsNoCase(names[offset], name)) {
            if (found) {
                return std::nullopt;
            }
            found = offset;
        }
    }
    return found;
}

std::vector<std::string> NearestNames(std::string_view name, std::size_t count) {
    struct Scored {
        std::size_t distance;
        std::size_t offset;
    };
    std::vector<Scored> scored;
    const auto& names = Names();
    // Beyond a third of the name's length the match is a guess, not a typo.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    for (std::size_t offset = 0; offset < names.size(); ++offset) {
        std::size_t distance = Distance(name, names[offset]);
        // A name given without its index ("micTone.bass", "outputVolume")
        // points at every index of the field.
        std::string stripped = names[offset];
        for (std::size_t open; (open = stripped.find('[')) != std::string::npos;) {
            stripped.erase(open, stripped.find(']', open) - open + 1);
        }
        distance = std::min(distance, Distance(name, stripped));
        if (distance <= limit) {
            scored.push_back({distance, offset});
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.distance < b.distance; });
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < scored.size() && nearest.size() < count; ++i) {
        nearest.push_back(names[scored[i].offset]);
    }
    return nearest;
}

} // namespace melvaro
