/*
 * Reads one plain-text value from the program's settings files in QSettings' INI format, without
 * using Qt. ProgramSettingsFiles lists candidate files in search order, taken from the environment
 * through the EnvironmentLookup callback. ProgramSetting reads each file in turn and asks IniValue
 * for the key, stopping at the first file that yields a value. IniValue tracks sections, decodes
 * keys with UnescapeKey and values with UnescapeValue, and turns down lists and @-typed values.
 */
#include "ctl/program_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/outside_text.h"

namespace melvaro::ctl {
namespace {

// Strips spaces, tabs and carriage returns from both ends. The carriage return covers CRLF files,
// since lines are split on '\n' alone.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Writes the code point as one to three UTF-8 bytes. For example, 0x41 gives "A" and 0xE9 gives C3
// A9. The callers here pass at most four hex digits, so values never exceed 0xFFFF.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Keys: "%XX" and "%UXXXX" stand for the characters QSettings escapes, and
// "\" is its way of writing the group separator "/" inside a section.
std::string UnescapeKey(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '\\') {
            out += '/';
        } else if (c == '%' && i + 5 < key.size() && key[i + 1] == 'U') {
            unsigned code = 0;
            bool ok = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int d = HexDigit(key[k]);
                ok = ok && d >= 0;
                code = code * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
            }
            if (ok) {
                AppendUtf8(out, code);
                i += 5;
            } else {
                out += c;
            }
        } else if (c == '%' && i + 2 < key.size() && HexDigit(key[i + 1]) >= 0 &&
                   HexDigit(key[i + 2]) >= 0) {
            AppendUtf8(out,
                       static_cast<unsigned>(HexDigit(key[i + 1]) * 16 + HexDigit(key[i + 2])));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A value as QSettings writes it: parts outside double quotes lose their
// surrounding blanks, a ";" outside quotes starts a comment, an unquoted ","
// separates the entries of a list, and backslash escapes stand for
// characters. Gives the list of entries.
std::vector<std::string> UnescapeValue(std::string_view text) {
    // The list starts with one empty entry, so an empty value yields [""]. IniValue accepts that
    // as the empty text.
    std::vector<std::string> entries(1);
    bool quoted = false;
    std::string pendingBlanks; // blanks inside an unquoted part, kept only if text follows
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& entry = entries.back();
        // The quote itself is not kept, but blanks before it are: a "b" gives "a b". Inside
        // quotes, blanks, ';' and ',' are ordinary characters.
        if (c == '"') {
            entry += pendingBlanks;
            pendingBlanks.clear();
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            break;
        } else if (!quoted && c == ',') {
            pendingBlanks.clear();
            entries.emplace_back();
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // Leading blanks are dropped while the entry is empty. Inner blanks wait in
            // pendingBlanks until text, a quote or an escape follows, so trailing blanks vanish: "
            // a b  " gives "a b".
            if (!entry.empty()) {
                pendingBlanks += c;
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            entry += pendingBlanks;
            pendingBlanks.clear();
            const char e = text[++i];
            switch (e) {
            case 'a':
                entry += '\a';
                break;
            case 'b':
                entry += '\b';
                break;
            case 'f':
                entry += '\f';
                break;
            case 'n':
                entry += '\n';
                break;
            case 'r':
                entry += '\r';
                break;
            case 't':
                entry += '\t';
                break;
            case 'v':
                entry += '\v';
                break;
            case '0':
                entry += '\0';
                break;
            // Reads up to four hex digits and stops at the first non-hex one. Setting i to k - 1
            // lets the loop's ++i resume at the first unused character: "\x41z" gives "Az".
            case 'x': {
                unsigned code = 0;
                std::size_t k = i + 1;
                for (; k < text.size() && k < i + 5 && HexDigit(text[k]) >= 0; ++k) {
                    code = code * 16 + static_cast<unsigned>(HexDigit(text[k]));
                }
                AppendUtf8(entry, code);
                i = k - 1;
                break;
            }
            default:
                entry += e;
                break; // \" \\ \; \, and anything else stand for themselves
            }
        } else {
            entry += pendingBlanks;
            pendingBlanks.clear();
            entry += c;
        }
    }
    return entries;
}

// Reads the whole file in binary mode so its bytes are kept unchanged. Gives nullopt only when the
// file cannot be opened, which ProgramSetting treats as skipping that file.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The user folder is XDG_CONFIG_HOME if it is absolute, otherwise $HOME/.config if HOME is set and
// non-empty, otherwise none. System folders come from XDG_CONFIG_DIRS split on ':', keeping
// absolute entries, with /etc/xdg used when that variable is unset or empty.
std::vector<std::string> ProgramSettingsFiles(const EnvironmentLookup& environment) {
    const std::string organisation(kSettingsOrganisation);
    const std::string application(kSettingsApplication);
    std::vector<std::string> folders;
    // Relative XDG folders are ignored, as the XDG rules and Qt say.
    if (auto home = environment("XDG_CONFIG_HOME"); home && home->starts_with('/')) {
        folders.push_back(*home);
    } else if (auto user = environment("HOME"); user && !user->empty()) {
        folders.push_back(*user + "/.config");
    }
    std::string systemFolders = environment("XDG_CONFIG_DIRS").value_or("");
    if (systemFolders.empty()) {
        systemFolders = "/etc/xdg";
    }
    // users is 0 or 1. It is taken before system folders are added, so add() can handle the user
    // group and the system group separately.
    const std::size_t users = folders.size();
    std::stringstream list(systemFolders);
    for (std::string folder; std::getline(list, folder, ':');) {
        if (folder.starts_with('/')) {
            folders.push_back(folder);
        }
    }
    std::vector<std::string> files;
    // Within each group, every application file comes before the organisation-wide files. With
    // HOME=/h, no XDG variables, organisation O and application A, the order is
    // /h/.config/O/A.conf, /h/.config/O.conf, /etc/xdg/O/A.conf, /etc/xdg/O.conf.
    const auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            files.push_back(folders[i] + "/" + organisation + "/" + application + ".conf");
        }
        for (std::size_t i = from; i < to; ++i) {
            files.push_back(folders[i] + "/" + organisation + ".conf");
        }
    };
    add(0, users);
    add(users, folders.size());
    // The file under the earlier names is searched only in the user folder and only last, so any
    // current file that holds the key wins.
    for (std::size_t i = 0; i < users; ++i) {
        files.push_back(folders[i] + "/" + std::string(kEarlierSettingsOrganisation) + "/" +
                        std::string(kEarlierSettingsApplication) + ".conf");
    }
    return files;
}

// Scans every line and keeps the last match. Lines starting with ';' or '#' and lines without '='
// are skipped. Keys in [General] match without a prefix, and keys in [g] match as "g/x".
std::optional<std::string> IniValue(std::string_view fileText, std::string_view key) {
    std::string section;
    std::optional<std::string> found;
    std::size_t from = 0;
    while (from < fileText.size()) {
        std::size_t end = fileText.find('\n', from);
        if (end == std::string_view::npos) {
            end = fileText.size();
        }
        const std::string_view line = Trim(fileText.substr(from, end - from));
        from = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' takes the rest of the line as the section name.
            section = UnescapeKey(
                line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            if (section == "General") {
                section.clear(); // the section of keys without a group
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The key is trimmed, then unescaped, and compared with the requested key exactly, so case
        // matters.
        std::string name = UnescapeKey(Trim(line.substr(0, equals)));
        if (!section.empty()) {
            name = section + "/" + name;
        }
        if (name != key) {
            continue;
        }
        std::string_view raw = Trim(line.substr(equals + 1));
        std::vector<std::string> entries = UnescapeValue(raw);
        // A later line for the same key wins, as in QSettings.
        if (entries.size() != 1) {
            // Two or more entries are not plain text. Clearing the result instead of keeping an
            // earlier match lets this later line win, so a final "a, b" yields no value.
            found.reset();
            continue;
        }
        std::string& value = entries.front();
        // An unquoted "@@x" becomes "@x", and an unquoted value starting with a single "@" is
        // turned down. A quoted value starting with a single "@" is kept as written.
        if (!value.empty() && value[0] == '@') {
            if (value.size() > 1 && value[1] == '@') {
                value.erase(0, 1); // a text that begins with "@" is written with "@@"
            } else if (!raw.starts_with('"')) {
                found.reset(); // @Variant(...), @ByteArray(...): no plain text
                continue;
            }
        }
        found = std::move(value);
    }
    return found;
}

// The first file that yields a value wins, so a user file overrides system files and the files
// under the earlier names. Files that cannot be read or lack the key are skipped; nullopt means no
// file had it.
std::optional<std::string> ProgramSetting(std::string_view key,
                                          const EnvironmentLookup& environment) {
    for (const std::string& path : ProgramSettingsFiles(environment)) {
        if (const auto text = ReadFile(path)) {
            if (auto value = IniValue(*text, key)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace melvaro::ctl
