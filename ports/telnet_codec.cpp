/*
 * Frames the bytes of an RFC 2217 telnet link in both directions. Outgoing data and
 * COM-PORT-OPTION commands get their IAC bytes doubled, and TelnetClientGreeting makes the opening
 * offers. The decoder's constructor marks each offered option as Asked, so the server's answers
 * settle them without a second reply. Decode is a byte-by-byte state machine whose state survives
 * between calls. It splits data from commands, feeds option requests to Negotiate, which queues
 * answers in replies_ for TakeReplies, and hands finished subnegotiations to EndSubnegotiation,
 * which keeps the server's line settings in line_.
 */
#include "telnet_codec.h"

namespace melvaro {

namespace {

using namespace telnet;

// Options the client takes on both sides; anything else is refused.
bool Accepted(std::uint8_t option) {
    // COM-PORT is absent here, so once the server has refused it with DONT, a later DO for it gets
    // WONT. A WILL COM-PORT from the server is always answered DONT, since its remote side starts
    // at No.
    return option == kBinary || option == kSuppressGoAhead;
}

// A peer that floods requests must not grow the answers without end; a
// well-behaved server sends a handful.
constexpr std::size_t kMaxReplies = 4096;

} // namespace

void AppendTelnetData(std::string_view data, std::string& out) {
    // This reserves only the undoubled size; each 0xFF in the data grows the text by one more
    // byte.
    out.reserve(out.size() + data.size());
    for (char c : data) {
        out += c;
        // The cast is needed because char may be signed: 0xFF would then read as -1 and never
        // equal 255.
        if (static_cast<std::uint8_t>(c) == kIac) {
            out += c;
        }
    }
}

// The value goes through AppendTelnetData but the framing IACs do not, so the server still sees
// them as commands. A baud of 9600 is the value 00 00 25 80; a value byte 0xFF goes out as 0xFF
// 0xFF.
void AppendComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value,
                          std::string& out) {
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSb);
    out += static_cast<char>(kComPort);
    out += static_cast<char>(command);
    AppendTelnetData(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()),
                     out);
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
}

// The verb loop is outermost, so the 15 bytes are IAC WILL BINARY, IAC WILL SGA, IAC DO BINARY,
// IAC DO SGA, IAC WILL COM-PORT.
std::string TelnetClientGreeting() {
    std::string out;
    for (std::uint8_t verb : {kWill, kDo}) {
        for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
            out += static_cast<char>(kIac);
            out += static_cast<char>(verb);
            out += static_cast<char>(option);
        }
    }
    out += static_cast<char>(kIac);
    out += static_cast<char>(kWill);
    out += static_cast<char>(kComPort);
    return out;
}

// This must match TelnetClientGreeting option for option. The remote COM-PORT side stays No
// because the greeting sends no DO for it.
TelnetDecoder::TelnetDecoder() {
    local_.fill(Option::No);
    remote_.fill(Option::No);
    local_[kBinary] = local_[kSuppressGoAhead] = local_[kComPort] = Option::Asked;
    remote_[kBinary] = remote_[kSuppressGoAhead] = Option::Asked;
}

// The swap leaves replies_ empty, so a second call returns an empty text until Decode queues more.
std::string TelnetDecoder::TakeReplies() {
    std::string taken;
    taken.swap(replies_);
    return taken;
}

void TelnetDecoder::Reply(std::uint8_t verb, std::uint8_t option) {
    // At most 1365 three-byte answers are held. Later answers are dropped, though Negotiate still
    // changes the option's state.
    if (replies_.size() + 3 > kMaxReplies) {
        return;
    }
    replies_ += static_cast<char>(kIac);
    replies_ += static_cast<char>(verb);
    replies_ += static_cast<char>(option);
}

void TelnetDecoder::Negotiate(std::uint8_t verb, std::uint8_t option) {
    switch (verb) {
    case kDo:
        // A repeated request for an option already on gets no answer, which keeps two sides from
        // echoing confirmations forever.
        if (local_[option] == Option::Yes) {
            return;
        }
        if (local_[option] == Option::Asked) {
            local_[option] = Option::Yes; // the answer to our WILL
        } else if (Accepted(option)) {
            local_[option] = Option::Yes;
            Reply(kWill, option);
        } else {
            Reply(kWont, option);
        }
        return;
    case kDont:
        // An option still Asked falls to No without a reply; this is how ComPortRefused becomes
        // true.
        if (local_[option] == Option::Yes) {
            Reply(kWont, option);
        }
        local_[option] = Option::No;
        return;
    case kWill:
        if (remote_[option] == Option::Yes) {
            return;
        }
        if (remote_[option] == Option::Asked) {
            remote_[option] = Option::Yes;
        } else if (Accepted(option)) {
            remote_[option] = Option::Yes;
            Reply(kDo, option);
        } else {
            // Echo included: a server that echoed our commands would feed
            // them back into the reply.
            Reply(kDont, option);
        }
        return;
    case kWont:
        if (remote_[option] == Option::Yes) {
            Reply(kDont, option);
        }
        remote_[option] = Option::No;
        return;
    // Decode only calls this with one of the four verbs.
    default:
        return;
    }
}

// sub_[0] is the option and sub_[1] the command. The size of at least 3 guarantees that value[0]
// exists for the one-byte settings.
void TelnetDecoder::EndSubnegotiation() {
    // IAC SB COM-PORT-OPTION <command + 100> <value...> IAC SE
    if (subSize_ < 3 || sub_[0] != kComPort || sub_[1] < kServerOffset) {
        return;
    }
    const std::uint8_t* value = sub_.data() + 2;
    const std::size_t size = subSize_ - 2;
    // A server answer of 101 maps to kSetBaudRate.
    switch (sub_[1] - kServerOffset) {
    case kSetBaudRate:
        if (size >= 4) {
            // The baud is big-endian: 00 01 C2 00 gives 115200. A shorter value leaves the last
            // baud in place.
            line_.baud = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                         std::uint32_t{value[2]} << 8 | std::uint32_t{value[3]};
        }
        return;
    case kSetDataSize:
        line_.dataSize = value[0];
        return;
    case kSetParity:
        line_.parity = value[0];
        return;
    case kSetStopSize:
        line_.stopSize = value[0];
        return;
    default:
        return; // modem and line state notices, control answers: nothing to keep
    }
}

// The state lives in state_, so an IAC at the end of one call pairs with the next call's first
// byte. Output never exceeds input because each data byte comes from at least one input byte.
std::size_t TelnetDecoder::Decode(std::span<const std::uint8_t> in, std::uint8_t* out) {
    std::size_t written = 0;
    for (const std::uint8_t byte : in) {
        switch (state_) {
        case State::Data:
            if (byte == kIac) {
                state_ = State::Iac;
            } else {
                out[written++] = byte;
            }
            break;
        case State::Iac:
            if (byte == kIac) {
                out[written++] = byte; // a doubled IAC is one data byte
                state_ = State::Data;
            } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                verb_ = byte;
                state_ = State::Verb;
            } else if (byte == kSb) {
                subSize_ = 0;
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, go-ahead, break, a stray SE: nothing for us
            }
            break;
        case State::Verb:
            Negotiate(verb_, byte);
            state_ = State::Data;
            break;
        case State::Sub:
            if (byte == kIac) {
                state_ = State::SubIac;
            } else if (subSize_ < sub_.size()) {
                sub_[subSize_++] = byte;
            }
            break;
        case State::SubIac:
            if (byte == kIac) {
                if (subSize_ < sub_.size()) {
                    sub_[subSize_++] = byte;
                }
                state_ = State::Sub;
            } else if (byte == kSe) {
                EndSubnegotiation();
                state_ = State::Data;
            } else {
                // A command inside a subnegotiation: the server broke off,
                // so the subnegotiation ends and the command counts.
                subSize_ = 0;
                // The byte is fed again from the Iac state, so IAC SB … IAC WILL 3 still
                // negotiates option 3. The nested call writes no data, since an IAC never reaches
                // this branch.
                state_ = State::Iac;
                const std::uint8_t again[] = {byte};
                written += Decode(again, out + written);
            }
            break;
        }
    }
    return written;
}

} // namespace melvaro
