/*
 * Checks that the frame logger writes one line per frame: a millisecond timestamp, the frame's
 * bytes as upper-case hex separated by spaces, and the caller's meaning text, with two spaces
 * between the parts. It also checks that Hex handles byte values from 0x00 to 0xFF and gives an
 * empty string for empty input.
 */
#include "sim/frame_logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace melvaro::sim {
namespace {

TEST(FrameLogger, OneLinePerFrameWithTimeHexAndMeaning) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameLogger logger(out);
    logger.Log(std::string_view("{micv\x32}"), "micVolume = 49");
    // The explicit length 7 keeps the 0 value byte, where a string_view built from a bare literal
    // would stop.
    logger.Log(std::string_view("{nosg\x00}", 7), "noiseGate = 255 (refused)");

    std::rewind(out);
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    const std::string log(text, n);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )"
                          R"(7B 6D 69 63 76 32 7D  micVolume = 49\n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )"
                          R"(7B 6E 6F 73 67 00 7D  noiseGate = 255 \(refused\)\n)");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST(FrameLogger, HexOfEveryByteValue) {
    EXPECT_EQ(FrameLogger::Hex(std::string_view("\x00\x0f\x7b\x7d\xff", 5)), "00 0F 7B 7D FF");
    EXPECT_EQ(FrameLogger::Hex(""), "");
}

} // namespace
} // namespace melvaro::sim
