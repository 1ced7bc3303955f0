#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace melvaro::sim {

using Clock = std::chrono::steady_clock;

// One frame as the device took it off the line.
struct ParsedFrame {
    enum class Kind {
        Complete, // "{" ... "}", as long as its head demands
        Broken,   // cut short or over-long; the device answers "{err}"
        Expired,  // the line went quiet in the middle of a frame; not answered
    };
    Kind kind = Kind::Complete;
    std::string bytes;       // what was collected, from the "{"
    std::string_view reason; // why a frame was dropped (empty when complete)
};

// Splits the received byte stream into frames the way the device reads it: a "{"
// starts a frame and a "}" ends it, except where the head fixes the length. A bulk
// write is exactly 103 bytes whatever its body holds, and a live command is its key,
// exactly one value byte (any byte, "{" and "}" included) and "}".
class FrameParser {
public:
    // The longest frame that is not a bulk write is a mix-share command of 9 bytes;
    // anything much longer without a "}" is line noise.
    static constexpr std::size_t kMaxFrameLength = 16;
    // At 9600 baud a whole bulk write takes about 120 ms; a pause this long inside a
    // frame means the sender gave up on it (a client closed the port mid-frame).
    static constexpr std::chrono::milliseconds kByteGapLimit{1000};

    // Takes one byte. Returns a frame when this byte ends or breaks one; a byte that
    // breaks a frame may at the same time start the next (a "{").
    std::optional<ParsedFrame> Feed(std::uint8_t byte, Clock::time_point now);

    // Drops a frame whose bytes stopped arriving before `now` (see kByteGapLimit).
    std::optional<ParsedFrame> Expire(Clock::time_point now);

    // When the frame in progress expires; nothing while between frames.
    std::optional<Clock::time_point> Deadline() const;

    bool InFrame() const { return state_ != State::Idle; }

    // Whether a text is the key of a live command ("{micv", "{chaoad", "{effi", ...).
    static bool IsLiveKey(std::string_view text);

private:
    enum class State {
        Idle,  // between frames: everything but "{" is ignored
        Head,  // collecting a head up to "}" or a known key
        Value, // after a live key: the next byte is the value, whatever it is
        Close, // after the value byte: "}" must follow
        Body,  // inside a bulk write: counting to 103 bytes
    };

    std::optional<ParsedFrame> Finish(ParsedFrame::Kind kind, std::string_view reason);
    std::optional<ParsedFrame> BreakAt(std::uint8_t byte, std::string_view reason);

    State state_ = State::Idle;
    std::string frame_;
    Clock::time_point lastByte_{};
};

} // namespace melvaro::sim
