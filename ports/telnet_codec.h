#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace melvaro {

// The telnet framing an RFC 2217 port server (ser2net) speaks. Data bytes go
// through unchanged except 0xFF (IAC), which is sent twice; everything after
// a single IAC is negotiation and never data.
namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the
// same command plus kServerOffset and the value it took.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kParityOdd = 2;
inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kParityMark = 4;
inline constexpr std::uint8_t kParitySpace = 5;
inline constexpr std::uint8_t kControlRtsOn = 11;
} // namespace telnet

// Appends `data` to `out` with every IAC doubled.
void AppendTelnetData(std::string_view data, std::string& out);

// Appends IAC SB COM-PORT-OPTION <command> <value> IAC SE, IACs in the value doubled.
void AppendComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value,
                          std::string& out);

// What the client offers when the connection opens: binary both ways (so no
// byte is translated), no go-aheads, and the COM-PORT-OPTION.
std::string TelnetClientGreeting();

// The line a server reported back, one field per COM-PORT-OPTION answer.
struct ComPortLine {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;
    std::optional<std::uint8_t> stopSize;
};

// The receiving side of a telnet client: splits the stream into data and
// negotiation, answers the server's requests, and keeps what the server said
// about the COM-PORT-OPTION. Bytes may come split anywhere, one at a time
// included. Assumes TelnetClientGreeting() went out first.
class TelnetDecoder {
public:
    TelnetDecoder();

    // Decodes `in`, writing the data bytes to `out`, which must have room for
    // in.size() bytes. Returns how many data bytes were written.
    std::size_t Decode(std::span<const std::uint8_t> in, std::uint8_t* out);

    // Answers for the server that Decode produced; taken once.
    std::string TakeReplies();

    // The server said DO or DONT to our COM-PORT-OPTION.
    bool ComPortAgreed() const { return local_[telnet::kComPort] == Option::Yes; }
    bool ComPortRefused() const { return local_[telnet::kComPort] == Option::No; }
    const ComPortLine& Line() const { return line_; }
    // Before setting the line again: the answers to come are the ones that count.
    void ForgetLine() { line_ = {}; }

private:
    // Each side of each option, after RFC 1143 without the queue bit: we only
    // ever ask once, in the greeting.
    enum class Option : std::uint8_t { No, Asked, Yes };
    enum class State : std::uint8_t { Data, Iac, Verb, Sub, SubIac };

    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void EndSubnegotiation();
    void Reply(std::uint8_t verb, std::uint8_t option);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::array<Option, 256> local_{};  // what we do: WILL/WONT, asked by DO/DONT
    std::array<Option, 256> remote_{}; // what the server does: DO/DONT, asked by WILL/WONT
    // The subnegotiation being read; longer ones are cut (the longest
    // COM-PORT answer is six bytes).
    std::array<std::uint8_t, 16> sub_{};
    std::size_t subSize_ = 0;
    std::string replies_;
    ComPortLine line_;
};

} // namespace melvaro
