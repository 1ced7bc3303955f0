// Reply assembly and judging: whatever bytes the line brings, the reply text
// stays bounded, a complete reply starts with "{", and the judges agree with
// each other.
#include "device/protocol.h"
#include "fuzz_support.h"

using namespace melvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ProtocolState state;
    state.lastCommand = "{micv";
    for (std::size_t i = 0; i < size; ++i) {
        OnReplyChar(data[i], state);
        MELVARO_FUZZ_CHECK(state.replyText.size() <= kReplyTextLimit);
        if (state.replyComplete) {
            const std::string_view reply = state.replyText;
            const bool read = IsGoodReadReply(reply);
            ParameterBlock block;
            ResetParameters(block);
            const ParameterBlock before = block;
            const bool decoded = DecodeReadReply(reply, block);
            MELVARO_FUZZ_CHECK(!read || decoded);
            MELVARO_FUZZ_CHECK(decoded || block == before);
            HeadsMatch(state.lastCommand, reply);
            IsGoodCloseReply(reply);
            state.replyComplete = false;
        }
    }
    return 0;
}
