#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device_model.h"
#include "frame_logger.h"
#include "frame_parser.h"
#include "line_settings_check.h"
#include "observed_line_settings.h"
#include "reply_faults.h"

namespace melvaro::sim {

// The device behind the line, without the line: bytes in, frames applied and logged,
// replies queued with the times they are due. The caller owns the clock, so tests
// step time by hand and the program feeds it from poll().
class SimSession {
public:
    // Reads the line settings in force (none when they cannot be read).
    using LineProbe = std::function<std::optional<ObservedLineSettings>()>;
    // Shows a warning or problem to the operator.
    using Warn = std::function<void(const std::string&)>;

    SimSession(DeviceModel device, ReplyFaults faults, FrameLogger* logger, LineProbe probe,
               Warn warn);

    // Takes bytes read from the line at `now`.
    void Receive(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // Drops a frame that stopped arriving (see FrameParser::kByteGapLimit).
    void Expire(Clock::time_point now);

    // The reply bytes due by `now`, in order, removed from the queue.
    std::string TakeDue(Clock::time_point now);

    // The next moment something is due: a reply piece or the expiry of a frame.
    std::optional<Clock::time_point> NextDeadline() const;

    const DeviceModel& Device() const { return device_; }

private:
    struct Pending {
        Clock::time_point due;
        std::string bytes;
    };

    void Handle(const ParsedFrame& frame, Clock::time_point now);
    bool LineEchoes();
    bool RefusesOnce(std::string_view frame);

    FrameParser parser_;
    DeviceModel device_;
    ReplyFaults faults_;
    FrameLogger* logger_;
    LineProbe probe_;
    Warn warn_;
    LineSettingsCheck lineCheck_;
    bool lineEchoes_ = false;
    std::deque<Pending> queue_; // in sending order; due times never decrease
    std::vector<bool> refused_; // per head of --refuse-once: its one refusal is used
};

} // namespace melvaro::sim
