/*
 * Decodes UTF-8 strictly and uses that decoder to find a text's first bad byte and to render
 * outside text as escaped, length-capped output for messages. Escape walks the text one character
 * at a time. It copies printable characters as they are and writes controls, stray bytes and
 * invisible marks as backslash escapes. Quoted and Escaped differ only in the quotes and the
 * default cut-off.
 */
#include "outside_text.h"

#include <cstdio>

namespace melvaro {
namespace {

std::string Hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Characters that print nothing but change how a terminal shows what
// follows: C1 controls, line and paragraph separators, direction overrides,
// the byte-order mark.
bool Invisible(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

DecodedChar DecodeUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Leads C0, C1 and anything above F4 are refused at once. The least value then refuses
    // overlong three- and four-byte forms, e.g. E0 80 80, which decodes to 0, below 0x800.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    // A character cut off by the end of the text is refused, like a bad continuation byte.
    if (text.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    return {code, length};
}

std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // Plain ASCII runs are most of any text; skip them byte by byte cheaply.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const DecodedChar decoded = DecodeUtf8(text.substr(at));
        if (decoded.length == 0) {
            return at;
        }
        at += decoded.length;
    }
    return std::nullopt;
}

namespace {

std::string Escape(std::string_view text, std::size_t maxChars, bool quotes) {
    std::string out = quotes ? "'" : "";
    std::size_t chars = 0;
    std::size_t at = 0;
    // maxChars counts characters, each stray byte as one, not bytes.
    while (at < text.size() && chars < maxChars) {
        const DecodedChar decoded = DecodeUtf8(text.substr(at));
        ++chars;
        if (decoded.length == 0) {
            // A byte that starts no character is shown by its value, and the walk resumes at the
            // next byte.
            out += Hex("\\x%02x", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        const char32_t c = decoded.code;
        if (c == '\\' || (quotes && c == '\'')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += Hex("\\x%02x", static_cast<unsigned>(c));
        } else if (Invisible(c)) {
            out += Hex("\\u%04x", static_cast<unsigned>(c));
        } else {
            // Printable characters, multi-byte ones included, are copied as their original bytes.
            out.append(text.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    if (quotes) {
        out += '\'';
    }
    // The note follows the closing quote and gives the whole text's length in bytes.
    if (at < text.size()) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

} // namespace

std::string Quoted(std::string_view text, std::size_t maxChars) {
    return Escape(text, maxChars, true);
}

std::string Escaped(std::string_view text, std::size_t maxChars) {
    return Escape(text, maxChars, false);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace melvaro
