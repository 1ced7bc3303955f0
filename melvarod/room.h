#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/parameter_block.h"
#include "device/protocol_state.h"
#include "melvarod/config.h"
#include "melvarod/device_channel.h"
#include "melvarod/event_loop.h"

namespace melvaro::venue {

enum class RoomState { Connecting, Online, Offline };
std::string_view RoomStateName(RoomState state);

// Who asked for a change, for the live messages and the audit trail.
struct Actor {
    std::string user; // empty: the service itself (the read at connect)
    std::string address;
};

enum class ChangeCause { Live, Write, Read };

// What happens in a room, for the clients and the audit trail.
class RoomObserver {
public:
    virtual ~RoomObserver() = default;
    virtual void StateChanged(const class Room& room) = 0;
    // A parameter the device now holds, confirmed by its answer.
    virtual void Changed(const class Room& room, std::size_t offset, std::uint8_t oldByte,
                         const Actor& actor, ChangeCause cause) = 0;
};

struct RoomOutcome {
    int status = 200; // 200, 409 (offline), 504 (no answer), 502 (a wrong answer)
    std::string error;
};
using RoomDone = std::function<void(const RoomOutcome&)>;

enum class BulkKind { Read, Write, Store };

// One room of the venue: its device's line, what the device holds, and the
// conversation with it. At start it opens the line and reads the device; a
// room whose line is lost or whose device is silent is offline with the
// reason and tried again after 1 s, 2 s, ... up to 30 s between tries.
//
// Live changes go out one at a time, each after the device answered the one
// before (the link keeps one unsent text only) and at least the panel's pause
// after it. A parameter that changes again before its command went out is
// sent once with its newest value; a change to a parameter whose command is
// on the line goes out after it, so the newest value is always the last.
// Bulk exchanges wait for the line to be free and hold live changes back
// until they are over. Loop thread only.
class Room {
public:
    using ChannelFactory = std::function<std::unique_ptr<DeviceChannel>()>;
    using ChannelFactoryFor = std::function<std::unique_ptr<DeviceChannel>(const RoomConfig&)>;

    Room(RoomConfig config, EventLoop& loop, RoomObserver& observer, ChannelFactory channel);
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    void Start();

    const RoomConfig& Config() const { return config_; }
    RoomState State() const { return state_; }
    const std::string& Error() const { return error_; }
    // What the device holds as far as its answers tell (defaults before the first read).
    const ParameterBlock& Block() const { return block_; }

    // Each (offset, byte) as a live command; done when the device answered
    // the newest value of every one of them.
    void Live(const std::vector<std::pair<std::size_t, std::uint8_t>>& changes, const Actor& actor,
              RoomDone done);
    // Read, write (`block`, or what the room holds) or store.
    void Bulk(BulkKind kind, std::optional<ParameterBlock> block, const Actor& actor,
              RoomDone done);

    // Timing, for tests.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;
    static constexpr int kBulkReplyMs = 1000;

private:
    struct PendingLive {
        std::uint8_t byte = 0;
        Actor actor;
        std::vector<std::shared_ptr<struct LiveRequest>> waiters;
    };
    struct SentLive {
        std::size_t offset = 0;
        std::uint8_t byte = 0;
        std::string command;
        Actor actor;
        std::vector<std::shared_ptr<struct LiveRequest>> waiters;
    };
    struct BulkJob {
        BulkKind kind;
        std::optional<ParameterBlock> block;
        Actor actor;
        RoomDone done;
    };
    struct Exchange {
        BulkJob job;
        std::string command;
        int attempt = 0;
        bool connecting = false; // the read that brings the room online
    };

    void Connect();
    void Opened(bool ok, const std::string& error);
    void Received(std::string_view bytes);
    void Reply(const std::string& reply);
    void GoOffline(const std::string& reason);
    void SetState(RoomState state, const std::string& error);
    void Pump();
    void SendExchange();
    void ExchangeTimedOut();
    void FinishExchange(const RoomOutcome& outcome);
    void LiveTimedOut();
    void ApplyBlock(const ParameterBlock& block, const Actor& actor, ChangeCause cause);
    void FailAll(int status, const std::string& error);
    bool Write(const std::string& text);

    RoomConfig config_;
    EventLoop& loop_;
    RoomObserver& observer_;
    ChannelFactory makeChannel_;
    std::unique_ptr<DeviceChannel> channel_;
    std::unique_ptr<LoopTimer> replyTimer_, retryTimer_, paceTimer_;

    RoomState state_ = RoomState::Connecting;
    std::string error_;
    RoomState loggedState_ = RoomState::Connecting;
    std::string loggedError_;
    ParameterBlock block_;
    ProtocolState protocol_; // the reply being assembled
    int retryMs_ = kFirstRetryMs;
    std::int64_t lastWriteMs_ = -1'000'000;

    std::deque<std::size_t> liveOrder_;              // offsets waiting, oldest first
    std::map<std::size_t, PendingLive> liveWaiting_; // their newest values
    std::optional<SentLive> liveSent_;               // on the line, answer awaited
    std::deque<BulkJob> bulkWaiting_;
    std::optional<Exchange> exchange_;
    int liveTimeoutsInARow_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace melvaro::venue
