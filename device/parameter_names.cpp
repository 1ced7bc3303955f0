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
    const auto& names = Names();
    // A name far longer than any real one is no slip of the keyboard, and
    // comparing it with every name would cost time in proportion to its length.
    static const std::size_t longest =
        std::max_element(names.begin(), names.end(), [](const auto& a, const auto& b) {
            return a.size() < b.size();
        })->size();
    if (name.size() < 2 || name.size() > longest + 3) {
        return {};
    }
    struct Scored {
        std::size_t score;
        std::size_t offset;
    };
    std::vector<Scored> scored;
    // Beyond a third of the name's length the match is a guess, not a typo.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    for (std::size_t offset = 0; offset < names.size(); ++offset) {
        // A name given without its index ("micTone.bass", "outputVolume")
        // points at every index of the field, and the last part alone
        // ("echoVolume") at every group that has it.
        std::string stripped = names[offset];
        for (std::size_t open; (open = stripped.find('[')) != std::string::npos;) {
            stripped.erase(open, stripped.find(']', open) - open + 1);
        }
        const std::size_t dot = stripped.rfind('.');
        const std::string_view part = dot == std::string::npos
                                          ? std::string_view(stripped)
                                          : std::string_view(stripped).substr(dot + 1);
        const auto startsWith = [&](std::string_view whole) {
            return name.size() >= 3 && whole.size() > name.size() &&
                   EqualsNoCase(whole.substr(0, name.size()), name);
        };
        std::size_t score = 0;
        if (EqualsNoCase(part, name)) {
            score = 0;
        } else if (startsWith(names[offset]) || startsWith(stripped) || startsWith(part)) {
            score = 1; // cut short: "micVol"
        } else {
            const std::size_t distance =
                std::min({Distance(name, names[offset]), Distance(name, stripped),
                          dot == std::string::npos ? limit + 1 : Distance(name, part)});
            if (distance > limit) {
                continue;
            }
            score = 2 * distance;
        }
        scored.push_back({score, offset});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score < b.score; });
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < scored.size() && nearest.size() < count; ++i) {
        nearest.push_back(names[scored[i].offset]);
    }
    return nearest;
}

} // namespace melvaro
