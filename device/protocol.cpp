/*
 * Builds the text sent to the device and judges the replies. Received bytes collect in
 * ProtocolState through OnReplyChar, and the judging functions then compare the first five
 * characters of that text with a command's.
 */
#include "protocol.h"

#include "field_table.h"

namespace melvaro {

std::string_view Head(std::string_view text) {
    return text.substr(0, 5);
}

std::string EncodeWriteFrame(const ParameterBlock& block) {
    std::string body(ParameterBlock::kSize, '\0');
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        // The uint8_t cast wraps the sum mod 256: a byte of 250 with a bulk offset of 10 is sent
        // as 4.
        body[i] = static_cast<char>(static_cast<std::uint8_t>(block[i] + BulkOffset(i)));
    }
    return body;
}

std::string WriteCommand(const ParameterBlock& block) {
    std::string text;
    text.reserve(kWriteCommandSize);
    text += command::kWriteHead;
    text += EncodeWriteFrame(block);
    text += '}';
    return text;
}

std::string LiveCommand(std::string_view key, std::uint8_t value) {
    std::string text;
    text.reserve(key.size() + 2);
    text += key;
    text += static_cast<char>(value);
    text += '}';
    return text;
}

bool DecodeReadReply(std::string_view reply, ParameterBlock& block) {
    // Index 5 skips the "{read" head; unlike IsGoodReadReply, this does not require a closing "}".
    if (reply.size() < 5 + ParameterBlock::kSize) {
        return false;
    }
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        block[i] = static_cast<std::uint8_t>(reply[5 + i]);
    }
    return true;
}

void OnReplyChar(std::uint8_t ch, ProtocolState& state) {
    if (ch == '{') {
        // A "{" restarts the text and drops any partial reply collected before it.
        state.replyText.assign(1, '{');
        return;
    }
    // Only the head and the first 103 characters are ever judged; a line that
    // babbles without a "{" must not grow the text without end.
    if (state.replyText.size() < kReplyTextLimit) {
        state.replyText += static_cast<char>(ch);
    }
    if (ch == '}') {
        state.replyComplete = true;
    }
}

bool IsGoodReadReply(std::string_view reply) {
    return reply.size() >= kReadReplySize && Head(reply) == Head(command::kRead);
}

bool HeadsMatch(std::string_view sent, std::string_view reply) {
    return Head(sent) == Head(reply);
}

bool IsGoodCloseReply(std::string_view reply) {
    // Any reply that starts "{exit" passes, whatever follows it; a reply shorter than five
    // characters never does.
    return std::string(Head(reply)) + '}' == command::kExit;
}

} // namespace melvaro
