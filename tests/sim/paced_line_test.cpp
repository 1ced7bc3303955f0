#include "sim/paced_line.h"

#include <gtest/gtest.h>

namespace melvaro::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(PacedLine, ByteTimeIsElevenBitsAt9600Baud) {
    // The read request and its reply, 109 bytes, take 124.9 ms on the device's line.
    EXPECT_EQ(std::chrono::duration_cast<microseconds>(PacedLine::kByteTime9600_8N2 * 109).count(),
              124'895);
}

TEST(PacedLine, EachByteArrivesWhenItsLastBitHas) {
    const Clock::time_point t0{};
    PacedLine line(milliseconds(1));
    line.Push("{read}", t0);
    EXPECT_EQ(line.TakeDue(t0), "");
    EXPECT_EQ(line.NextDue(), t0 + milliseconds(1));
    EXPECT_EQ(line.TakeDue(t0 + microseconds(2999)), "{r");
    EXPECT_EQ(line.TakeDue(t0 + milliseconds(3)), "e");

    // Bytes queued while the line is busy wait for it; the line is free again
    // once the last one is through, and later bytes start from then.
    line.Push("ab", t0 + milliseconds(4));
    EXPECT_EQ(line.TakeDue(t0 + milliseconds(7)), "ad}a");
    EXPECT_EQ(line.NextDue(), t0 + milliseconds(8));
    EXPECT_EQ(line.TakeDue(t0 + milliseconds(100)), "b");
    EXPECT_EQ(line.NextDue(), std::nullopt);
    line.Push("c", t0 + milliseconds(200));
    EXPECT_EQ(line.NextDue(), t0 + milliseconds(201));
}

TEST(PacedLine, WithoutPaceEverythingPassesAtOnce) {
    const Clock::time_point t0{};
    PacedLine line;
    line.Push(std::string("{read\0}", 7), t0);
    EXPECT_EQ(line.TakeDue(t0), std::string("{read\0}", 7));
    EXPECT_EQ(line.Size(), 0u);
}

} // namespace
} // namespace melvaro::sim
