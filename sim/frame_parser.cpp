/*
 * Splits incoming bytes into frames with a small state machine. Feed goes from Idle to Head on "{"
 * and then, depending on what the head has become, to Body for a bulk write, Value and Close for a
 * live key, or straight to completion on "}". Finish hands over the collected bytes and goes back
 * to Idle, and BreakAt drops a frame while letting a "{" open the next one. Deadline and Expire
 * use the time of the last byte to drop a frame that has gone quiet.
 */
#include "frame_parser.h"

#include <algorithm>
#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"

namespace melvaro::sim {
namespace {

// Every live key the device knows, from the field table, plus the effect program
// select. No key is the beginning of another, so the first match is the key.
std::vector<std::string> BuildLiveKeys() {
    std::vector<std::string> keys;
    for (const FieldFacts& facts : FieldTable()) {
        // One key for each repeat of a field, taken by index.
        for (int i = 0; i < RepeatCount(facts.repeat); ++i) {
            keys.push_back(LiveKey(facts.field, i));
        }
    }
    keys.emplace_back(command::kEffectSelect);
    // The sort is what lets IsLiveKey use binary_search.
    std::sort(keys.begin(), keys.end());
    return keys;
}

const std::vector<std::string>& LiveKeys() {
    // Built once, on the first call.
    static const std::vector<std::string> keys = BuildLiveKeys();
    return keys;
}

} // namespace

bool FrameParser::IsLiveKey(std::string_view text) {
    const auto& keys = LiveKeys();
    return std::binary_search(keys.begin(), keys.end(), text);
}

std::optional<ParsedFrame> FrameParser::Finish(ParsedFrame::Kind kind, std::string_view reason) {
    // frame_ is cleared after the move because a moved-from string has no defined contents.
    ParsedFrame frame{kind, std::move(frame_), reason};
    frame_.clear();
    state_ = State::Idle;
    return frame;
}

// The frame so far is dropped, with the byte that broke it for the log; a "{" is
// not part of it but opens the next frame.
std::optional<ParsedFrame> FrameParser::BreakAt(std::uint8_t byte, std::string_view reason) {
    if (byte != '{') {
        frame_ += static_cast<char>(byte);
    }
    auto broken = Finish(ParsedFrame::Kind::Broken, reason);
    // Finish has already set Idle, so the restart must come after it.
    if (byte == '{') {
        frame_.assign(1, '{');
        state_ = State::Head;
    }
    return broken;
}

std::optional<ParsedFrame> FrameParser::Feed(std::uint8_t byte, Clock::time_point now) {
    // Every byte counts as activity, even one that Idle ignores; Deadline and Expire only look at
    // it inside a frame.
    lastByte_ = now;
    const char ch = static_cast<char>(byte);
    switch (state_) {
    case State::Idle:
        if (byte == '{') {
            frame_.assign(1, ch);
            state_ = State::Head;
        }
        return std::nullopt;

    case State::Head:
        if (byte == '{') {
            return BreakAt(byte, "frame broken off by a new \"{\"");
        }
        // A "}" in the head always completes the frame, so "{read}" is complete as soon as its "}"
        // arrives.
        frame_ += ch;
        if (byte == '}') {
            return Finish(ParsedFrame::Kind::Complete, {});
        }
        if (frame_ == command::kWriteHead) {
            state_ = State::Body;
        } else if (IsLiveKey(frame_)) {
            state_ = State::Value;
        } else if (frame_.size() >= kMaxFrameLength) {
            return Finish(ParsedFrame::Kind::Broken, "over-long frame without \"}\"");
        }
        return std::nullopt;

    case State::Value:
        // The value byte is taken without a check, so a "{" or "}" here does not start or end a
        // frame.
        frame_ += ch;
        state_ = State::Close;
        return std::nullopt;

    case State::Close:
        if (byte != '}') {
            return BreakAt(byte, "no \"}\" after the value byte");
        }
        frame_ += ch;
        return Finish(ParsedFrame::Kind::Complete, {});

    case State::Body:
        // The byte that would make the frame kWriteCommandSize bytes long must be the "}": once
        // 102 bytes are collected, 102 + 1 is no longer below 103.
        if (frame_.size() + 1 < kWriteCommandSize) {
            frame_ += ch;
            return std::nullopt;
        }
        if (byte != '}') {
            return BreakAt(byte, "bulk write not closed by \"}\" at byte 103");
        }
        frame_ += ch;
        return Finish(ParsedFrame::Kind::Complete, {});
    }
    return std::nullopt;
}

std::optional<Clock::time_point> FrameParser::Deadline() const {
    if (state_ == State::Idle) {
        return std::nullopt;
    }
    // For example, a last byte at t gives an expiry at t + 1000 ms.
    return lastByte_ + kByteGapLimit;
}

std::optional<ParsedFrame> FrameParser::Expire(Clock::time_point now) {
    // A frame whose deadline is exactly `now` expires, which matches the time that Deadline
    // reports.
    if (state_ == State::Idle || now < lastByte_ + kByteGapLimit) {
        return std::nullopt;
    }
    return Finish(ParsedFrame::Kind::Expired, "incomplete frame, the line went quiet");
}

} // namespace melvaro::sim
