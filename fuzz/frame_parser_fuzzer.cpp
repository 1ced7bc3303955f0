// The simulator's frame parser: bytes and pauses in any order. Every frame it
// gives starts with "{" and is no longer than a bulk write.
#include "fuzz_support.h"
#include "sim/frame_parser.h"

using namespace melvaro;
using namespace melvaro::sim;

namespace {

void CheckFrame(const std::optional<ParsedFrame>& frame) {
    if (!frame) {
        return;
    }
    MELVARO_FUZZ_CHECK(!frame->bytes.empty() && frame->bytes.front() == '{');
    MELVARO_FUZZ_CHECK(frame->bytes.size() <= 103);
    MELVARO_FUZZ_CHECK((frame->kind == ParsedFrame::Kind::Complete) == frame->reason.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FrameParser parser;
    Clock::time_point now{};
    // A 0xFE byte is a pause of the next byte's count in 10 ms steps, so the
    // parser's deadline is reached now and then.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE && i + 1 < size) {
            now += std::chrono::milliseconds(10 * data[++i]);
            if (const auto deadline = parser.Deadline(); deadline && *deadline <= now) {
                CheckFrame(parser.Expire(now));
            }
            continue;
        }
        CheckFrame(parser.Feed(data[i], now));
    }
    return 0;
}
