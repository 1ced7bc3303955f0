#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "parameter_block.h"
#include "protocol_state.h"

namespace melvaro {

namespace command {
inline constexpr std::string_view kRead = "{read}";
inline constexpr std::string_view kWriteHead = "{writ";
inline constexpr std::string_view kSave = "{save}";
inline constexpr std::string_view kExit = "{exit}";
inline constexpr std::string_view kEffectSelect = "{effi";
} // namespace command

// Length of a good read reply: "{read", 97 block bytes, "}".
inline constexpr std::size_t kReadReplySize = 5 + ParameterBlock::kSize + 1;
// Length of the bulk write command: "{writ", 97 encoded bytes, "}".
inline constexpr std::size_t kWriteCommandSize = 5 + ParameterBlock::kSize + 1;

// Received characters beyond this many are dropped (a "}" still completes the reply).
inline constexpr std::size_t kReplyTextLimit = 4096;

// The first five characters of a text, or the whole text when shorter.
std::string_view Head(std::string_view text);

// The 97 bytes of the bulk write body: each block byte plus its bulk offset, mod 256.
std::string EncodeWriteFrame(const ParameterBlock& block);

// The whole bulk write command: "{writ" + body + "}".
std::string WriteCommand(const ParameterBlock& block);

// The device finds the end of a frame by its braces: a value byte that is 0
// or a brace would cut the frame short.
constexpr bool IsSendableValueByte(std::uint8_t value) {
    return value != 0 && value != '{' && value != '}';
}

// A live command: key, value byte, "}".
std::string LiveCommand(std::string_view key, std::uint8_t value);

// Copies the 97 block bytes of a read reply into the block. Returns false (and
// leaves the block alone) for a reply too short to hold them.
bool DecodeReadReply(std::string_view reply, ParameterBlock& block);

// Takes one received byte: "{" starts a new reply, anything else is appended
// (0 bytes included) and "}" marks the reply complete.
void OnReplyChar(std::uint8_t ch, ProtocolState& state);

// Judging rules, all on exact case-sensitive text.
bool IsGoodReadReply(std::string_view reply); // at least 103 characters, head "{read"
bool HeadsMatch(std::string_view sent, std::string_view reply); // bulk write, store, live
bool IsGoodCloseReply(std::string_view reply);                  // head followed by "}" is "{exit}"

} // namespace melvaro
