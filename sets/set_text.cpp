#include "sets/set_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "sets/toml_parser.h"

#include "device/field_reading.h"
#include "device/field_table.h"
#include "device/outside_text.h"
#include "device/parameter_names.h"

namespace melvaro {
namespace {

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
    const Reading reading = ReadingOf(field, byte);
    const ReadingKind kind = KindOf(field);
    const bool number =
        reading.inRange && kind != ReadingKind::Choice && kind != ReadingKind::Crossover;
    return number ? reading.value : '"' + reading.value + '"';
}

bool IsIndex(std::string_view segment) {
    return !segment.empty() &&
           std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// micTone, 1, bass -> "micTone[1].bass".
std::string PathName(const std::vector<std::string>& path) {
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

int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// The deepest name of a set has three parts (micTone.1.bass). Deeper tables
// name nothing, and a walk or a parse that follows them without end runs
// out of stack.
constexpr std::size_t kDeepestName = 3;
// Past this many unknown names the file is likely no set at all: the rest
// are still reported, without the search for a near name.
constexpr int kSuggestedUnknowns = 5;

struct Walker {
    std::array<int, ParameterBlock::kSize> lineOf{}; // where each parameter was given
    ParameterBlock block;
    std::vector<SetTextError> errors;
    int unknowns = 0;

    void Unknown(const std::string& name, int line, const char* why = nullptr) {
        std::string message = "unknown parameter " + Quoted(name);
        if (why != nullptr) {
            message += why;
        } else if (++unknowns <= kSuggestedUnknowns) {
            if (const auto nearest = NearestNames(name); !nearest.empty()) {
                message += " (did you mean ";
                for (std::size_t i = 0; i < nearest.size(); ++i) {
                    message += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
                }
                message += "?)";
            }
        }
        errors.push_back({line, message});
    }

    void Leaf(const std::vector<std::string>& path, const toml::node& node) {
        const std::string name = PathName(path);
        const int line = LineOf(node);
        const std::optional<std::size_t> offset = OffsetOfName(name);
        if (!offset) {
            Unknown(name, line);
            return;
        }
        if (lineOf[*offset] != 0) {
            errors.push_back({line, ParameterName(*offset) + " is given twice (first on line " +
                                        std::to_string(lineOf[*offset]) + ")"});
            return;
        }
        lineOf[*offset] = line;
        std::string text;
        if (const auto* integer = node.as_integer()) {
            text = std::to_string(integer->get());
        } else if (const auto* floating = node.as_floating_point()) {
            // The shortest form that reads back the same: 1e300 has no
            // fixed form that fits, and is refused as written.
            char buffer[64];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, floating->get());
            text = ec == std::errc{} ? std::string(buffer, end) : std::string("(a number)");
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

    void Table(std::vector<std::string>& path, const toml::table& table) {
        for (const auto& [key, node] : table) {
            path.emplace_back(key.str());
            if (const auto* inner = node.as_table()) {
                if (path.size() >= kDeepestName) {
                    Unknown(PathName(path), LineOf(node), " (nested deeper than any parameter)");
                } else {
                    Table(path, *inner);
                }
            } else {
                Leaf(path, node);
            }
            path.pop_back();
        }
    }
};

} // namespace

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
            text.resize(std::max<std::size_t>(text.size() + 1, 32), ' ');
            text += "# ";
            text += reading.unit;
        }
        out << text << '\n';
    };
    out << '\n';
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        const std::vector<std::string> path = NamePath(ParameterName(offset));
        if (path.size() == 1) {
            line(offset, path[0]);
        }
    }
    for (const std::string& table : tables) {
        out << "\n[" << table << "]\n";
        for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
            const std::vector<std::string> path = NamePath(ParameterName(offset));
            if (path.size() > 1 && JoinPath(path, path.size() - 1) == table) {
                line(offset, path.back());
            }
        }
    }
    return out.str();
}

ImportedSet ImportSetText(std::string_view text) {
    ImportedSet imported;
    if (auto unsafe = UnsafeTomlText(text, "nested deeper than any parameter (at most " +
                                               std::to_string(kDeepestName) +
                                               " levels, as micTone.1.bass)")) {
        imported.errors.push_back(std::move(*unsafe));
        return imported;
    }
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& error) {
        imported.errors.push_back(
            {static_cast<int>(error.source().begin.line), Escaped(error.description())});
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
    if (imported.errors.empty()) {
        imported.block = walker.block;
    }
    return imported;
}

std::optional<SetTextError> UnsafeTomlText(std::string_view text, std::string_view tooDeepMessage) {
    constexpr std::size_t kDeepest = 8; // parts of one key, or open brackets
    int line = 1;
    if (const auto bad = FirstInvalidUtf8(text)) {
        line += static_cast<int>(std::count(text.begin(), text.begin() + *bad, '\n'));
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[*bad]));
        return SetTextError{line, std::string("not UTF-8 text (byte ") + hex + ")"};
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        line += static_cast<int>(std::count(text.begin(), text.begin() + nul, '\n'));
        return SetTextError{line, "a NUL byte: the file must be text"};
    }
    std::string brackets; // the open '[' and '{', innermost last
    bool inKey = true;
    std::size_t dots = 0;
    const auto tooDeep = [&] { return SetTextError{line, std::string(tooDeepMessage)}; };
    bool lineStart = true; // nothing but blanks yet on this line
    // The last character that was no blank. A quote opens a string only
    // where one may start (a key's part, a value, an array's item): in the
    // middle of a bare word the reader takes it as part of the word and reads
    // on (over any character) to the word's end.
    char before = '\n';
    bool inWord = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool atLineStart = lineStart;
        lineStart = c == '\n' || ((c == ' ' || c == '\t') && lineStart);
        const char previous = before;
        if (c != ' ' && c != '\t') {
            before = c;
        }
        // A value that is no string, array or table (a number, a date, a
        // mistake) is read as one word up to a blank, a line's end, ',', ']',
        // '}' or '#', whatever lies between: quotes and brackets in it open
        // nothing.
        if (inWord) {
            if (std::string_view(" \t\r\n,]}#").find(c) == std::string_view::npos) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    return SetTextError{
                        line, "a non-ASCII character outside quotes: " +
                                  Quoted(text.substr(at, DecodeUtf8(text.substr(at)).length))};
                }
                continue;
            }
            inWord = false;
        } else if (!inKey &&
                   std::string_view(" \t\r\n\"'[]{},#=").find(c) == std::string_view::npos) {
            inWord = true;
        }
        const auto skipTo = [&](std::string_view end, bool escapes) {
            for (++at; at < text.size(); ++at) {
                if (escapes && text[at] == '\\') {
                    ++at;
                } else if (text.substr(at, end.size()) == end) {
                    at += end.size() - 1;
                    return;
                }
                if (at < text.size() && text[at] == '\n') {
                    if (end.size() == 1) {
                        return; // an unclosed one-line string: the parser says so
                    }
                    ++line;
                }
            }
        };
        switch (c) {
        case '\n':
            ++line;
            if (brackets.empty()) {
                inKey = true;
                dots = 0;
            }
            break;
        case '#':
            while (at + 1 < text.size() && text[at + 1] != '\n') {
                ++at;
            }
            break;
        case '"':
        case '\'': {
            if (std::string_view("\n=[,{.").find(previous) == std::string_view::npos) {
                break;
            }
            const std::string triple(3, c);
            if (text.substr(at, 3) == triple) {
                at += 2;
                skipTo(triple, c == '"');
            } else {
                skipTo(std::string(1, c), c == '"');
                if (at < text.size() && text[at] == '\n') {
                    --at; // the newline is counted by the loop
                }
            }
            break;
        }
        case '[':
            if (brackets.empty() && atLineStart) {
                // A table header: the reader asserts when no name follows.
                std::size_t next = at + 1;
                if (next < text.size() && text[next] == '[') {
                    ++next;
                }
                while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
                    ++next;
                }
                const char first =
                    next < text.size() ? text[next] : ']'; // the end: said by the reader
                const bool bare = (first >= 'a' && first <= 'z') ||
                                  (first >= 'A' && first <= 'Z') ||
                                  (first >= '0' && first <= '9') || first == '_' || first == '-';
                if (!bare && first != '"' && first != '\'' && first != ']') {
                    return SetTextError{line, "a table name must follow '['"};
                }
            }
            [[fallthrough]];
        case '{':
            brackets += c;
            if (brackets.size() > kDeepest) {
                return tooDeep();
            }
            if (c == '{') {
                inKey = true;
                dots = 0;
            }
            break;
        case ']':
        case '}':
            if (!brackets.empty()) {
                // The reader asserts on a '}' where an array wants a value.
                if (brackets.back() != (c == ']' ? '[' : '{')) {
                    return SetTextError{line, std::string("a '") + c + "' that closes a '" +
                                                  brackets.back() + "'"};
                }
                brackets.pop_back();
            }
            break;
        case ',':
            if (!brackets.empty() && brackets.back() == '{') {
                inKey = true;
                dots = 0;
            }
            break;
        case '=':
            inKey = false;
            break;
        case '.':
            if (inKey && ++dots >= kDeepest) {
                return tooDeep();
            }
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x80) {
                return SetTextError{
                    line, "a non-ASCII character outside quotes: " +
                              Quoted(text.substr(at, DecodeUtf8(text.substr(at)).length))};
            }
            break;
        }
    }
    return std::nullopt;
}

} // namespace melvaro
