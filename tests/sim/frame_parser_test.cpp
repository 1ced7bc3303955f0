/*
 * Feeds byte streams into the frame parser one byte at a time and compares the frames it hands
 * out, each marked Complete, Broken or Expired, with expected frames. The cases cover ordinary
 * heads and live commands whose value byte may be any byte, braces and 0 included. They also cover
 * the 103-byte bulk write, whose body is counted rather than scanned, a stray { that breaks a
 * frame, the drop at 16 bytes, and expiry after a quiet gap. Every live key of the field table is
 * tried with } as its value byte.
 */
#include "sim/frame_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"

namespace melvaro::sim {
namespace {

using Kind = ParsedFrame::Kind;

// Keeps only the kind and bytes of a parsed frame, so whole vectors compare with == and print
// readably when a test fails.
struct Seen {
    Kind kind;
    std::string bytes;
    bool operator==(const Seen&) const = default;
};

// gtest finds PrintTo by argument lookup; bytes outside printable ASCII print as \x escapes, so 0
// and 0xFF value bytes stay visible in failure output.
void PrintTo(const Seen& seen, std::ostream* os) {
    *os << (seen.kind == Kind::Complete ? "Complete"
            : seen.kind == Kind::Broken ? "Broken"
                                        : "Expired")
        << " \"";
    for (unsigned char c : seen.bytes) {
        if (c >= 0x20 && c < 0x7f) {
            *os << c;
        } else {
            *os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        }
    }
    *os << '"';
}

std::vector<Seen> Parse(std::string_view bytes, FrameParser& parser) {
    std::vector<Seen> seen;
    // Every byte is fed at one time point, so the gap between bytes is always zero.
    const Clock::time_point now{};
    for (char c : bytes) {
        // Feed returns a frame only when the byte just fed ends one; every other byte yields
        // nothing.
        if (auto frame = parser.Feed(static_cast<std::uint8_t>(c), now)) {
            seen.push_back({frame->kind, frame->bytes});
        }
    }
    return seen;
}

std::vector<Seen> Parse(std::string_view bytes) {
    FrameParser parser;
    return Parse(bytes, parser);
}

std::string Bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) {
        text += static_cast<char>(v);
    }
    return text;
}

struct StreamCase {
    const char* what;
    std::string in;
    std::vector<Seen> out;
};

// Annotated byte streams and the frames the device takes out of them.
TEST(FrameParser, SplitsStreamsIntoFrames) {
    // 97 body bytes, plus the five of {writ and the closing }, make the 103-byte bulk write.
    const std::string body(97, '\x01');
    const StreamCase cases[] = {
        {"read request", "{read}", {{Kind::Complete, "{read}"}}},
        {"store and close back to back",
         "{save}{exit}",
         {{Kind::Complete, "{save}"}, {Kind::Complete, "{exit}"}}},
        {"garbage before the first { is ignored",
         Bytes({0x00, 0xff, '}', 'x'}) + "{read}",
         {{Kind::Complete, "{read}"}}},
        {"micVolume 49: key {micv, value 0x32, }", "{micv2}", {{Kind::Complete, "{micv2}"}}},
        {"live value byte may be } itself", "{micv}}", {{Kind::Complete, "{micv}}"}}},
        {"live value byte may be { itself", "{chaoad{}", {{Kind::Complete, "{chaoad{}"}}},
        {"live value byte may be 0",
         Bytes({'{', 'n', 'o', 's', 'g', 0, '}'}),
         {{Kind::Complete, Bytes({'{', 'n', 'o', 's', 'g', 0, '}'})}}},
        {"effect program select 2",
         Bytes({'{', 'e', 'f', 'f', 'i', 2, '}'}),
         {{Kind::Complete, Bytes({'{', 'e', 'f', 'f', 'i', 2, '}'})}}},
        {"unknown head still ends at }", "{hello}", {{Kind::Complete, "{hello}"}}},
        {"empty frame", "{}", {{Kind::Complete, "{}"}}},
        {"bulk write: exactly 103 bytes",
         "{writ" + body + "}",
         {{Kind::Complete, "{writ" + body + "}"}}},
        {"bulk write body bytes { and } are counted, not obeyed",
         "{writ" + std::string(48, '{') + std::string(49, '}') + "}",
         {{Kind::Complete, "{writ" + std::string(48, '{') + std::string(49, '}') + "}"}}},
        {"a { inside a head breaks it and starts the next frame",
         "{rea{read}",
         {{Kind::Broken, "{rea"}, {Kind::Complete, "{read}"}}},
        {"live frame without } after the value byte",
         "{micv22{read}",
         {{Kind::Broken, "{micv22"}, {Kind::Complete, "{read}"}}},
        {"a { in the place of the closing } starts the next frame",
         "{micv2{read}",
         {{Kind::Broken, "{micv2"}, {Kind::Complete, "{read}"}}},
        {"over-long frame dropped at 16 bytes, the rest is garbage",
         "{abcdefghijklmnopqrstuvwxyz}{exit}",
         {{Kind::Broken, "{abcdefghijklmno"}, {Kind::Complete, "{exit}"}}},
        {"bulk write whose byte 103 is not }",
         "{writ" + body + "x{save}",
         {{Kind::Broken, "{writ" + body + "x"}, {Kind::Complete, "{save}"}}},
    };
    for (const StreamCase& c : cases) {
        EXPECT_EQ(Parse(c.in), c.out) << c.what;
    }
}

// Every key of the table, at its first and last index, with a value byte that
// would end a frame anywhere else.
TEST(FrameParser, RecognisesEveryLiveKeyOfTheTable) {
    for (const FieldFacts& facts : FieldTable()) {
        // Index 0 and RepeatCount(facts.repeat) - 1 give the first and the last instance of each
        // field.
        for (int index : {0, RepeatCount(facts.repeat) - 1}) {
            // A } value byte would end any other frame early, so one Complete frame of full length
            // shows that the parser knew this key.
            const std::string frame = LiveCommand(LiveKey(facts.field, index), '}');
            EXPECT_EQ(Parse(frame), (std::vector<Seen>{{Kind::Complete, frame}}))
                << FieldName(facts.field, index);
        }
    }
    // IsLiveKey takes the head without its value byte.
    EXPECT_TRUE(FrameParser::IsLiveKey("{effi"));
    EXPECT_FALSE(FrameParser::IsLiveKey("{mict"));  // a prefix, not a key
    EXPECT_FALSE(FrameParser::IsLiveKey("{chaoa")); // needs its channel letter
    EXPECT_FALSE(FrameParser::IsLiveKey("{read"));
}

TEST(FrameParser, ExpiresAFrameWhenTheLineGoesQuiet) {
    FrameParser parser;
    const Clock::time_point start{};
    EXPECT_FALSE(parser.Deadline());
    // {writ plus 20 body bytes is 25 bytes of a bulk write still short of its 103, so Feed returns
    // nothing.
    for (char c : std::string("{writ") + std::string(20, '\x01')) {
        EXPECT_FALSE(parser.Feed(static_cast<std::uint8_t>(c), start));
    }
    ASSERT_TRUE(parser.Deadline());
    // With every byte fed at start, the deadline is start plus kByteGapLimit; one millisecond
    // earlier, Expire gives nothing.
    EXPECT_EQ(*parser.Deadline(), start + FrameParser::kByteGapLimit);
    EXPECT_FALSE(parser.Expire(start + FrameParser::kByteGapLimit - std::chrono::milliseconds(1)));

    const auto expired = parser.Expire(start + FrameParser::kByteGapLimit);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->kind, Kind::Expired);
    // The expired frame carries all 25 bytes taken so far, and the parser goes back to waiting for
    // {.
    EXPECT_EQ(expired->bytes.size(), 25u);
    EXPECT_FALSE(parser.InFrame());
    EXPECT_FALSE(parser.Deadline());
    // A new client's read is not swallowed into the abandoned bulk write.
    EXPECT_EQ(Parse("{read}", parser), (std::vector<Seen>{{Kind::Complete, "{read}"}}));
}

} // namespace
} // namespace melvaro::sim
