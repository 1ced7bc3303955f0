/*
 * Runs the simulated device over a byte stream: Receive feeds each byte to the frame parser, and
 * every complete, broken or expired frame goes to Handle. Handle reads the line settings, picks a
 * reply from a one-time refusal, the device model or the error reply, logs the frame, shapes the
 * reply through the faults and queues its pieces with due times. The caller drains bytes with
 * TakeDue and should wake at NextDeadline, when Expire or TakeDue has work.
 */
#include "sim_session.h"

#include <algorithm>

namespace melvaro::sim {

SimSession::SimSession(DeviceModel device, ReplyFaults faults, FrameLogger* logger, LineProbe probe,
                       Warn warn)
    : device_(std::move(device)), faults_(std::move(faults)), logger_(logger),
      probe_(std::move(probe)), warn_(std::move(warn)) {}

void SimSession::Receive(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    // Expiry is settled before the new bytes reach the parser, so an abandoned frame is dealt with
    // first.
    Expire(now);
    for (std::uint8_t byte : bytes) {
        if (auto frame = parser_.Feed(byte, now)) {
            Handle(*frame, now);
        }
    }
}

void SimSession::Expire(Clock::time_point now) {
    if (auto frame = parser_.Expire(now)) {
        Handle(*frame, now);
    }
}

bool SimSession::RefusesOnce(std::string_view frame) {
    const auto& heads = faults_.Options().refuseOnce;
    // refused_ starts empty and is sized to the heads here, on first use.
    refused_.resize(heads.size());
    for (std::size_t i = 0; i < heads.size(); ++i) {
        // Only the first unused matching head is spent: with heads "{mi" and "{micv", the first
        // "{micv…" frame uses the refusal of "{mi", and the next one the refusal of "{micv".
        if (!refused_[i] && frame.starts_with(heads[i])) {
            refused_[i] = true;
            return true;
        }
    }
    return false;
}

bool SimSession::LineEchoes() {
    if (!probe_) {
        return false;
    }
    // When the probe cannot read the settings, the last known echo state stands.
    if (const auto line = probe_()) {
        if (auto warning = lineCheck_.Observe(*line); warning && warn_) {
            warn_(*warning);
        }
        lineEchoes_ = line->echo;
    }
    return lineEchoes_;
}

void SimSession::Handle(const ParsedFrame& frame, Clock::time_point now) {
    // The settings are looked at with every frame: the program may change them at
    // any time, and a frame is when they matter.
    const bool echoes = LineEchoes();

    std::string reply;
    std::string meaning;
    switch (frame.kind) {
    case ParsedFrame::Kind::Complete: {
        if (RefusesOnce(frame.bytes)) {
            reply = DeviceModel::kErrorReply;
            meaning = "refused once (fault)";
            break;
        }
        DeviceAnswer answer = device_.Apply(frame.bytes);
        if (!answer.problem.empty() && warn_) {
            warn_(answer.problem);
        }
        reply = std::move(answer.reply);
        meaning = std::move(answer.meaning);
        break;
    }
    case ParsedFrame::Kind::Broken:
        reply = DeviceModel::kErrorReply;
        meaning = std::string(frame.reason) + " (dropped)";
        break;
    // Expired frames get no reply, so nothing is queued for them.
    case ParsedFrame::Kind::Expired:
        // Nobody waits for an answer to a frame its sender abandoned.
        meaning = std::string(frame.reason) + " (dropped)";
        break;
    }

    std::vector<ReplyPiece> pieces;
    if (!reply.empty()) {
        if (echoes) {
            // Our reply would come straight back as a frame, be answered with
            // "{err}", come back again: the line would ping-pong for ever.
            meaning += " (not answered: the line echoes)";
        } else {
            pieces = faults_.Shape(frame.bytes, std::move(reply));
            if (pieces.empty()) {
                meaning += " (not answered)";
            }
        }
    }
    if (logger_ != nullptr) {
        logger_->Log(frame.bytes, meaning);
    }

    for (ReplyPiece& piece : pieces) {
        Clock::time_point due = now + piece.after;
        if (!queue_.empty()) {
            // E.g. a reply delayed 500 ms from a frame at t stays due at t+500, so a later frame
            // at t+10 with no delay gets its reply at t+500 too, not at t+10.
            due = std::max(due, queue_.back().due); // replies never overtake each other
        }
        queue_.push_back({due, std::move(piece.bytes)});
    }
}

std::string SimSession::TakeDue(Clock::time_point now) {
    std::string out;
    while (!queue_.empty() && queue_.front().due <= now) {
        out += queue_.front().bytes;
        queue_.pop_front();
    }
    return out;
}

std::optional<Clock::time_point> SimSession::NextDeadline() const {
    std::optional<Clock::time_point> next = parser_.Deadline();
    // Whichever comes first, the next reply piece or the parser's expiry deadline.
    if (!queue_.empty() && (!next || queue_.front().due < *next)) {
        next = queue_.front().due;
    }
    return next;
}

} // namespace melvaro::sim
