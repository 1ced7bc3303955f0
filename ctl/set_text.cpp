/*
 * Converts a parameter block to and from a TOML text in which each parameter is a key named by
 * ParameterName, with dotted names becoming TOML tables. Export writes the top-level keys first,
 * then one table per name prefix in order of first offset, each value as its reading with a unit
 * comment. Import parses with the toml library, walks every table recursively through Walker, maps
 * each leaf's path back to an offset and parses its value with ParseReading. A block is returned
 * only when every offset was given exactly once and every value parsed; otherwise the errors come
 * back sorted by line, with missing parameters last.
 */
#include "ctl/set_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>

#include "ctl/toml_parser.h"

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/parameter_names.h"

namespace melvaro::ctl {
namespace {

// Joins the first count segments with dots: {micTone, 1, bass} with count 2 gives "micTone.1", a
// table header that parses back to the path micTone, 1.
std::string JoinPath(const std::vector<std::string>& path, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            out += '.';
        }
        out += path[i];
    }
    return out;
}

// The value as TOML: numbers bare, words and raw bytes as strings.
std::string TomlValue(Field field, std::uint8_t byte) {
    // Only an in-range reading that is not a choice or crossover is written bare; words and
    // out-of-range "#N" readings are quoted as strings.
    const Reading reading = ReadingOf(field, byte);
    const ReadingKind kind = KindOf(field);
    const bool number =
        reading.inRange && kind != ReadingKind::Choice && kind != ReadingKind::Crossover;
    return number ? reading.value : '"' + reading.value + '"';
}

// An empty segment is not an index.
bool IsIndex(std::string_view segment) {
    return !segment.empty() &&
           std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// micTone, 1, bass -> "micTone[1].bass".
std::string PathName(const std::vector<std::string>& path) {
    // A digit segment gets brackets only after the first segment; a leading one stays plain.
    std::string name;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsIndex(path[i]) && i != 0) {
            name += '[' + path[i] + ']';
        } else {
            if (i != 0) {
                name += '.';
            }
            name += path[i];
        }
    }
    return name;
}

// Lines from the parser count from 1, which lets 0 in lineOf mean not given.
int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

struct Walker {
    // Zero means not yet seen, which lets a second key for the same offset be detected.
    std::array<int, ParameterBlock::kSize> lineOf{}; // where each parameter was given
    ParameterBlock block;
    std::vector<SetTextError> errors;

    // Handles one key with its full path. An unknown name is reported with up to its nearest
    // matches; a duplicate keeps the first value. Any value is turned into text and checked by
    // ParseReading exactly as a typed reading would be.
    void Leaf(const std::vector<std::string>& path, const toml::node& node) {
        const std::string name = PathName(path);
        const int line = LineOf(node);
        const std::optional<std::size_t> offset = OffsetOfName(name);
        if (!offset) {
            std::string message = "unknown parameter '" + name + "'";
            if (const auto nearest = NearestNames(name); !nearest.empty()) {
                message += " (did you mean ";
                // Separators: nothing before the first, " or " before the last, ", " otherwise, so
                // three names read "x, y or z".
                for (std::size_t i = 0; i < nearest.size(); ++i) {
                    message += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
                }
                message += "?)";
            }
            errors.push_back({line, message});
            return;
        }
        // Two keys whose paths give the same name land here, and the first value and its line
        // stand.
        if (lineOf[*offset] != 0) {
            errors.push_back({line, ParameterName(*offset) + " is given twice (first on line " +
                                        std::to_string(lineOf[*offset]) + ")"});
            return;
        }
        lineOf[*offset] = line;
        std::string text;
        // Integers become decimal text, floats fixed text and strings stay as written; booleans,
        // dates and arrays are refused.
        if (const auto* integer = node.as_integer()) {
            text = std::to_string(integer->get());
        } else if (const auto* floating = node.as_floating_point()) {
            char buffer[64];
            // Fixed format with no precision gives the shortest text that reads back to the same
            // value, so 0.1 becomes "0.1" rather than an exponent form.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, floating->get(),
                                              std::chars_format::fixed);
            text.assign(buffer, result.ptr);
        } else if (const auto* string = node.as_string()) {
            text = string->get();
        } else {
            errors.push_back({line, ParameterName(*offset) + " needs a number or a text"});
            return;
        }
        const Field field = FieldAtOffset(*offset).field;
        const ParsedReading parsed = ParseReading(field, text);
        if (!parsed.byte) {
            // The text of the message names what was written, as it was written.
            errors.push_back({line, ParameterName(*offset) + " " + parsed.error});
            return;
        }
        block[*offset] = *parsed.byte;
    }

    // Pushes each key before descending and pops it after, so path always names the current node;
    // arrays and arrays of tables are not tables, go to Leaf and are refused.
    void Table(std::vector<std::string>& path, const toml::table& table) {
        for (const auto& [key, node] : table) {
            path.emplace_back(key.str());
            if (const auto* inner = node.as_table()) {
                Table(path, *inner);
            } else {
                Leaf(path, node);
            }
            path.pop_back();
        }
    }
};

} // namespace

// Splits at dots and brackets, dropping empty pieces, so "micTone[1].bass" gives micTone, 1, bass;
// PathName rebuilds the name from that path.
std::vector<std::string> NamePath(std::string_view name) {
    std::vector<std::string> path;
    std::string segment;
    for (char c : name) {
        if (c == '.' || c == '[' || c == ']') {
            if (!segment.empty()) {
                path.push_back(std::move(segment));
                segment.clear();
            }
        } else {
            segment += c;
        }
    }
    if (!segment.empty()) {
        path.push_back(std::move(segment));
    }
    return path;
}

std::string ExportSetText(const ParameterBlock& block) {
    std::ostringstream out;
    out << "# Melvaro parameter set: one key per parameter, in the units the panels show.\n"
           "# \"#N\" is a raw byte that lies outside its parameter's range.\n";
    // Single parameters first (TOML puts them before any table), then each
    // table in the order of its first byte.
    std::vector<std::string> tables;
    // This first pass only collects distinct table names, in order of their first offset.
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const std::vector<std::string> path = NamePath(ParameterName(offset));
        if (path.size() > 1) {
            const std::string table = JoinPath(path, path.size() - 1);
            if (std::find(tables.begin(), tables.end(), table) == tables.end()) {
                tables.push_back(table);
            }
        }
    }
    const auto line = [&](std::size_t offset, const std::string& key) {
        const Field field = FieldAtOffset(offset).field;
        std::string text = key + " = " + TomlValue(field, block[offset]);
        const Reading reading = ReadingOf(field, block[offset]);
        if (!reading.unit.empty()) {
            // The unit comment starts at column 32, or one space after a longer value, so "gain =
            // 3" is padded to 32 characters before "# unit".
            text.resize(std::max<std::size_t>(text.size() + 1, 32), ' ');
            text += "# ";
            text += reading.unit;
        }
        out << text << '\n';
    };
    out << '\n';
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const std::vector<std::string> path = NamePath(ParameterName(offset));
        // Top-level keys must come before any table header, or TOML would place them in the last
        // table.
        if (path.size() == 1) {
            line(offset, path[0]);
        }
    }
    for (const std::string& table : tables) {
        out << "\n[" << table << "]\n";
        for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
            const std::vector<std::string> path = NamePath(ParameterName(offset));
            // Each table rescans every offset, and its keys are written as the last segment only.
            if (path.size() > 1 && JoinPath(path, path.size() - 1) == table) {
                line(offset, path.back());
            }
        }
    }
    return out.str();
}

ImportedSet ImportSetText(std::string_view text) {
    ImportedSet imported;
    toml::table root;
    try {
        // A syntax error ends the import with that single error at its line and no block.
        root = toml::parse(text);
    } catch (const toml::parse_error& error) {
        imported.errors.push_back(
            {static_cast<int>(error.source().begin.line), std::string(error.description())});
        return imported;
    }
    Walker walker;
    std::vector<std::string> path;
    walker.Table(path, root);
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (walker.lineOf[offset] == 0) {
            walker.errors.push_back({0, "missing parameter " + ParameterName(offset)});
        }
    }
    std::stable_sort(walker.errors.begin(), walker.errors.end(),
                     [](const SetTextError& a, const SetTextError& b) {
                         return (a.line == 0 ? 1 << 30 : a.line) < (b.line == 0 ? 1 << 30 : b.line);
                     });
    imported.errors = std::move(walker.errors);
    // A partial block is never returned: any error leaves block empty.
    if (imported.errors.empty()) {
        imported.block = walker.block;
    }
    return imported;
}

} // namespace melvaro::ctl
