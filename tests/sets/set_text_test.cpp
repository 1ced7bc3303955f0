#include "sets/set_text.h"

#include <gtest/gtest.h>

#include <random>

#include "device/parameter_names.h"

namespace melvaro {
namespace {

ParameterBlock Defaults() {
    ParameterBlock block;
    ResetParameters(block);
    return block;
}

TEST(SetText, ExportThenImportGivesBackEveryByte) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int round = 0; round < 500; ++round) {
        ParameterBlock block = Defaults();
        // Half the blocks hold any bytes at all, the others a few strays in a
        // sensible set.
        for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
            if (round % 2 == 0 || anyByte(random) < 16) {
                block[i] = static_cast<std::uint8_t>(anyByte(random));
            }
        }
        const std::string text = ExportSetText(block);
        const ImportedSet imported = ImportSetText(text);
        ASSERT_TRUE(imported.block)
            << imported.errors.front().line << ": " << imported.errors.front().message << "\n"
            << text;
        ASSERT_EQ(*imported.block, block) << text;
    }
}

TEST(SetText, ReadsAsAPersonWouldWriteIt) {
    ParameterBlock block = Defaults();
    block[*OffsetOfName("micVolume")] = 89;
    block[*OffsetOfName("micTone[1].bass")] = 15;
    block[*OffsetOfName("effectProgram[2].bass")] = 21;
    block[*OffsetOfName("outputVolume[3]")] = 60;
    block[*OffsetOfName("highPassPoint")] = 9;
    block[*OffsetOfName("musicMaxVolume")] = 30; // outside the range
    // Comments line up in a column; runs of blanks count as one here.
    std::string text;
    for (char c : ExportSetText(block)) {
        if (c != ' ' || text.empty() || text.back() != ' ') {
            text += c;
        }
    }
    for (const char* line :
         {"\nmicVolume = -10 # dB\n", "\nnoiseGate = \"off\"\n", "\nhighPassPoint = \"31.5Hz\"\n",
          "\nmusicMaxVolume = \"#30\"\n", "\n[micTone.1]\nbass = 3 # dB\n",
          "\n[effectProgram.2]\neffectVolume = -20", "\nbass = -1.5 # dB\n",
          "\n[musicTone]\nbass = 0", "\n[outputMix.7]\nmicShare = 99 # %\n",
          "\n[outputVolume]\n0 = 0 # dB\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Single parameters come before the first table, as TOML wants them.
    EXPECT_LT(text.find("micMaxVolume"), text.find('['));
}

TEST(SetText, EachMistakeIsReportedWithItsLine) {
    const std::string good = ExportSetText(Defaults());
    const auto lineOf = [&](std::string_view text) {
        const std::size_t at = good.find(text);
        return static_cast<int>(
                   std::count(good.begin(), good.begin() + static_cast<long>(at), '\n')) +
               1;
    };
    struct Case {
        std::string from, to; // one replacement in the good text
        int line;             // -1: the line of `from`
        const char* says;
    };
    const Case cases[] = {
        {"micVolume = 0", "micVolume = 5", -1, "micVolume takes -99 to 0 (dB)"},
        {"micVolume = 0", "micVolum = 0", -1,
         "unknown parameter 'micVolum' (did you mean micVolume"},
        {"keyShift = \"RST\"", "keyShift = \"C\"", -1, "keyShift takes #1, #2"},
        {"noiseGate = \"off\"", "noiseGate = true", -1, "noiseGate needs a number or a text"},
        {"[outputVolume]\n0 = 0", "[outputVolume]\n8 = 0", -1,
         "unknown parameter 'outputVolume[8]'"},
        {"phase = \"normal\"", "phase = \"normal", -1, ""},         // a TOML syntax error
        {"micVolume = 0", "micVolume = 0\nmicVolume = -1", -1, ""}, // twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = good;
        ASSERT_NE(text.find(c.from), std::string::npos);
        text.replace(text.find(c.from), c.from.size(), c.to);
        const ImportedSet imported = ImportSetText(text);
        EXPECT_FALSE(imported.block);
        ASSERT_FALSE(imported.errors.empty());
        const int expected = c.line >= 0 ? c.line
                             : c.from.starts_with("[")
                                 ? lineOf(c.from) + 1
                                 : lineOf(c.from) + (c.to.find('\n') != std::string::npos ? 1 : 0);
        EXPECT_EQ(imported.errors.front().line, expected) << imported.errors.front().message;
        EXPECT_NE(imported.errors.front().message.find(c.says), std::string::npos)
            << imported.errors.front().message;
    }

    // A parameter left out belongs to no line.
    std::string text = good;
    text.erase(text.find("micVolume = 0"),
               text.find('\n', text.find("micVolume = 0")) - text.find("micVolume = 0"));
    const ImportedSet missing = ImportSetText(text);
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].line, 0);
    EXPECT_EQ(missing.errors[0].message, "missing parameter micVolume");
}

// Text the TOML reader must never see (it asserts, reaches unreachable code
// or runs out of stack on it) is refused before it, with its line; text a
// person may well write (comments and strings in Chinese) still reads.
TEST(SetText, TextTheReaderCannotTakeIsRefusedFirst) {
    const std::string good = ExportSetText(Defaults());
    std::string deep;
    for (int i = 0; i < 80000; ++i) {
        deep += "a.";
    }
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {deep + "a = 1\n", 1, "nested deeper than any parameter"},
        {"x = 1\n[" + std::string(1, '\0') + "\n", 2, "a NUL byte"},
        {"micVolume = 1\xef\xbb\xbb\n", 1, "a non-ASCII character outside quotes: '\xef\xbb\xbb'"},
        {"# fine\nmicVolume\xe3\x80\x80= 1\n", 2, "non-ASCII character outside quotes"},
        {"a = 1\nb = \"\xff\"\n", 2, "not UTF-8 text (byte 0xFF)"},
        // A value that is no string is read as one word, quotes and all.
        {"micVolume = -1'''\xc5\x82'''\n", 1, "a non-ASCII character outside quotes: '\xc5\x82'"},
        {"micVolume = 0[\"\xd2\x93\"]\n", 1, "a non-ASCII character outside quotes"},
        {"a = " + std::string(100, '[') + "\n", 1, "nested deeper"},
        {"a = 1\n  [ = 1\n", 2, "a table name must follow '['"},
        {"[\noutputVolume]\n", 1, "a table name must follow '['"},
        {"a = [1,\n}]\n", 2, "a '}' that closes a '['"},
        {"a = " + std::string(100, '{') + "\n", 1, "nested deeper"},
        {"[micTone.1.bass]\nx = 1\n", 1, "unknown parameter 'micTone[1].bass' (nested deeper"},
        {"[a.b.c.d.e]\nx = 1\n", 1, "unknown parameter 'a.b.c' (nested deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ImportedSet imported = ImportSetText(c.text);
        EXPECT_FALSE(imported.block);
        ASSERT_FALSE(imported.errors.empty());
        EXPECT_EQ(imported.errors.front().line, c.line);
        EXPECT_NE(imported.errors.front().message.find(c.says), std::string::npos)
            << imported.errors.front().message;
    }

    // Non-ASCII where TOML allows it, and brackets and dots inside strings
    // and comments, which are no structure.
    const std::string chinese = "# \xe9\x9f\xb3\xe9\x87\x8f [[[[[[[[[ a.b.c.d.e.f.g.h.i \n" + good +
                                "\n[\"\xe4\xb8\xad.a.b.c.d.e.f.g.h.i\"]\n"
                                "x = '''\n\xe9\x9f\xb3 [[[[[[[[[[\n'''\n";
    const ImportedSet imported = ImportSetText(chinese);
    ASSERT_EQ(imported.errors.size(), 1u) << imported.errors.front().message;
    EXPECT_NE(imported.errors[0].message.find("unknown parameter '\xe4\xb8\xad.a.b.c"),
              std::string::npos)
        << imported.errors[0].message;
}

// What a message quotes is shown as written, never as stack bytes or
// terminal controls.
TEST(SetText, MessagesQuoteTheValueSafely) {
    const std::string good = ExportSetText(Defaults());
    struct Case {
        std::string value;
        std::string says;
    };
    const Case cases[] = {
        {"1e300", "not '1e+300'"}, {"-1e-300", "not '-1e-300'"},         {"inf", "not 'inf'"},
        {"2.5", "not '2.5'"},      {"\"\\u001b[2J\"", "not '\\x1b[2J'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string text = good;
        text.replace(text.find("micVolume = 0"), 13, "micVolume = " + c.value);
        const ImportedSet imported = ImportSetText(text);
        ASSERT_EQ(imported.errors.size(), 1u);
        EXPECT_EQ(imported.errors[0].message,
                  "micVolume takes -99 to 0 (dB), or #0 to #255 for a raw byte, " + c.says);
    }
}

// A file of unknown names is answered quickly: the search for a near name
// stops after the first few.
TEST(SetText, OnlyTheFirstUnknownNamesGetSuggestions) {
    std::string text; // before the first table
    for (int i = 0; i < 200; ++i) {
        text += "micVolum" + std::to_string(i) + "x = 1\n";
    }
    text += ExportSetText(Defaults());
    const ImportedSet imported = ImportSetText(text);
    ASSERT_EQ(imported.errors.size(), 200u);
    int suggested = 0;
    for (const SetTextError& error : imported.errors) {
        suggested += error.message.find("did you mean") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(suggested, 5);
    EXPECT_NE(imported.errors[0].message.find("did you mean micVolume"), std::string::npos)
        << imported.errors[0].message;
}

TEST(SetText, NamePaths) {
    EXPECT_EQ(NamePath("micTone[1].bass"), (std::vector<std::string>{"micTone", "1", "bass"}));
    EXPECT_EQ(NamePath("outputVolume[3]"), (std::vector<std::string>{"outputVolume", "3"}));
    EXPECT_EQ(NamePath("musicTone.treble"), (std::vector<std::string>{"musicTone", "treble"}));
    EXPECT_EQ(NamePath("keyShift"), (std::vector<std::string>{"keyShift"}));
}

} // namespace
} // namespace melvaro
