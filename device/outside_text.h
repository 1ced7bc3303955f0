#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace melvaro {

// Text that comes from outside (a file, a command line, a settings entry) and
// ends up in a message or a record: the reader must see what was written,
// never a control sequence that moves the cursor, a broken character or a
// kilobyte of one key.

struct DecodedChar {
    char32_t code = 0;
    std::size_t length = 0; // 0: the byte at the start is no UTF-8 character
};

// The UTF-8 character at the start of `text`. Overlong forms, surrogates and
// code points beyond U+10FFFF are refused, as a strict reader refuses them.
DecodedChar DecodeUtf8(std::string_view text);

// The offset of the first byte that is not part of a UTF-8 character, if any.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

// `text` between single quotes, with a backslash escape for every control
// character, quote, backslash, stray byte and invisible direction mark, and
// cut after `maxChars` characters with a note of how long it was:
// 'micVol\x1b[2J' or 'aaaa...'... (1024 bytes).
std::string Quoted(std::string_view text, std::size_t maxChars = 60);

// The same without the quotes, for a message that has its own: quote marks
// stay as they are.
std::string Escaped(std::string_view text, std::size_t maxChars = 200);

// The value of a hexadecimal digit (either case), -1 for any other character:
// the %XX of a URL or a settings key, the \xXX of an escape.
int HexDigit(char c);

} // namespace melvaro
