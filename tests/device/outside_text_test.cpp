// Text from files and command lines inside messages.
#include "device/outside_text.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(OutsideText, QuotedShowsWhatWasWrittenAndNothingActsOnTheTerminal) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"micVol", "'micVol'"},
        {"\xe9\x9f\xb3\xe9\x87\x8f", "'\xe9\x9f\xb3\xe9\x87\x8f'"}, // 音量 as it is
        {"a'b\\c", "'a\\'b\\\\c'"},
        {"\x1b[2J\r\n\t", "'\\x1b[2J\\r\\n\\t'"},
        {std::string("a\0b", 3), "'a\\x00b'"},
        {"\x7f\xff\xc3", "'\\x7f\\xff\\xc3'"}, // DEL, stray bytes, a cut character
        {"\xc0\xaf", "'\\xc0\\xaf'"},          // an overlong '/'
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"}, // a surrogate
        {"\xe2\x80\xae"
         "abc",
         "'\\u202eabc'"},          // a right-to-left override
        {"\xc2\x85", "'\\u0085'"}, // a C1 next-line
        {std::string(100, 'a'), "'" + std::string(60, 'a') + "'... (100 bytes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quoted(c.text), c.quoted);
    }
    EXPECT_EQ(Escaped("expected '='\n"), "expected '='\\n");
}

TEST(OutsideText, Utf8IsCheckedStrictly) {
    EXPECT_EQ(FirstInvalidUtf8("plain, \xe4\xb8\xad\xe6\x96\x87, \xf0\x9f\x8e\xa4"), std::nullopt);
    EXPECT_EQ(FirstInvalidUtf8("ab\xff"), 2u);
    EXPECT_EQ(FirstInvalidUtf8("ab\xe4\xb8"), 2u);       // cut at the end
    EXPECT_EQ(FirstInvalidUtf8("\xf4\x90\x80\x80"), 0u); // beyond U+10FFFF
    EXPECT_EQ(FirstInvalidUtf8("\xe0\x80\x80"), 0u);     // overlong
    EXPECT_EQ(DecodeUtf8("\xef\xbb\xbb").code, U'\uFEFB');
}

} // namespace
} // namespace melvaro
