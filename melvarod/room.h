#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/parameter_block.h"
#include "melvarod/config.h"
#include "melvarod/event_loop.h"
#include "melvarod/history.h"
#include "session/device_session.h"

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
    // Parameters whose confirmed or stored flag changed since the clients
    // last heard of them (Room::CurrentHoldings has the flags and counts).
    virtual void HoldingsChanged(const class Room& room,
                                 const std::vector<std::size_t>& offsets) = 0;
    // The device came back with another set than it last stored through the
    // service (told once the room is online, whose message already carries
    // it), or holds that set again (Room::CurrentDrift is then empty).
    virtual void DriftChanged(const class Room&) {}
};

// What a device that connected holds otherwise than the set it last stored
// through the service: that set's version and the parameters that differ now.
struct Drift {
    std::int64_t version = 0; // 0: the venue keeps no history
    std::vector<std::size_t> offsets;
};

struct RoomOutcome {
    int status = 200; // 200, 409 (offline), 504 (no answer), 502 (a wrong answer)
    std::string error;
};
using RoomDone = std::function<void(const RoomOutcome&)>;

enum class BulkKind { Read, Write, Store };

// One room of the venue: its device's session and the requests of the
// venue's clients on top of it. At start it opens the line and reads the
// device; a room whose line is lost or whose device is silent is offline
// with the reason and tried again after 1 s, 2 s, ... up to 30 s between tries.
// A network port that goes away while the room is online was, as a rule,
// ended by the board because another client connected (ser2net's
// kickolduser): taking it straight back would cut that client off, and two
// services on one board would take it from each other forever. Such a room
// is "taken over by another client" and tries again only after the takeover
// wait, then reads the device afresh as at any connect.
//
// The session judges the replies, paces the line and keeps the one queue of
// exchanges: live changes go out one at a time, each once the device
// answered the one before; a parameter that changes again before its command
// went out is sent once with its newest value, so the newest value is always
// the last; a bulk exchange goes before the live changes still waiting. The
// room hands each change over with its completion and keeps only the bulk
// requests that wait for another bulk exchange to end.
//
// The parameters listed are those the device holds as far as its answers
// tell: a change enters the block when the device confirmed it, and the
// session's holdings say which parameters the device may not hold
// (unconfirmed) or may lose at the next power cut (unstored). Loop thread only.
class Room final : private SessionObserver {
public:
    using LinkFactory = std::function<std::unique_ptr<SessionLink>()>;
    using LinkFactoryFor = std::function<std::unique_ptr<SessionLink>(const RoomConfig&)>;

    // Without `link` the room speaks over the serial and network link of the program.
    Room(RoomConfig config, EventLoop& loop, RoomObserver& observer, LinkFactory link = {});
    // Whatever still waits on the room is answered, 409 "room NAME was
    // removed", while the room can still be looked at.
    ~Room() override;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    void Start();
    // How long a room whose network port another client took over leaves it
    // to that client (0: no longer than after any other loss). The next wait
    // takes it.
    void SetTakeoverWait(int seconds) { takeoverWaitMs_ = seconds * 1000; }

    const RoomConfig& Config() const { return config_; }
    RoomState State() const { return state_; }
    const std::string& Error() const { return error_; }
    // What the device holds as far as its answers tell (defaults before the first read).
    const ParameterBlock& Block() const { return session_->Block(); }
    // Unconfirmed and unstored parameters while the room is online; none
    // otherwise. A parameter is stored only where it equals the set last
    // stored through the service, wherever that was known from (see Remember).
    Holdings CurrentHoldings() const;
    std::optional<Drift> CurrentDrift() const;

    // The venue's memory of the room's sets: every good read, write and store
    // is kept there, and the set last stored is what the device is taken to
    // hold in its memory after a connect. Without it, that set is known only
    // from the stores this process saw. Set before Start.
    void Remember(SetHistory* history) { history_ = history; }

    // Each (offset, byte) as a live command; done when the device answered
    // the newest value of every one of them.
    void Live(const std::vector<std::pair<std::size_t, std::uint8_t>>& changes, const Actor& actor,
              RoomDone done);
    // Read, write (`block`, or what the room holds) or store; `cause` names
    // it in the history instead of the kind (a scene's write).
    void Bulk(BulkKind kind, std::optional<ParameterBlock> block, const Actor& actor, RoomDone done,
              std::optional<SetCause> cause = std::nullopt);
    // Writes `block`, then stores it, as one request: done after the store.
    void Restore(const ParameterBlock& block, const Actor& actor, RoomDone done);

    // The conversation itself; tests hand it the device's bytes.
    DeviceSession& Session() { return *session_; }

    // Timing, for tests.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;
    // The wait for each reply; a command goes once more before it counts as unanswered.
    static constexpr int kReplyMs = 1000;

private:
    struct LiveRequest;
    struct BulkJob {
        BulkKind kind;
        std::optional<ParameterBlock> block;
        Actor actor;
        RoomDone done;
        std::optional<SetCause> cause;
        bool thenStore = false; // a restore's write
    };
    struct Running {
        BulkJob job;
        ParameterBlock before; // what the device held when it started
    };

    // SessionObserver
    void OnExchangeDone(const ExchangeDone& done) override;
    void OnExchangeFailed(const ExchangeFailed& failed) override;
    void OnBlockReplaced(BlockSource source) override;
    void OnLinkLost() override;
    void OnLinkProblem(const LinkProblem& problem) override;
    void OnHoldingsChanged(const Holdings& now) override;

    void Connect();
    void ReadAtConnect();
    // `waitMs`: the wait before the next try instead of the back-off's.
    void GoOffline(const std::string& reason, std::optional<int> waitMs = std::nullopt);
    void SetState(RoomState state, const std::string& error);
    // Runs `work` from the loop while the room lives. With `pending`, a request
    // made while an earlier one still waits is folded into it.
    void Later(void (Room::*work)(), bool* pending = nullptr);
    void Pump();
    void PumpLater();
    void FinishBulk(const RoomOutcome& outcome);
    void LiveDone(LiveRequest& request, const Actor& actor, std::size_t offset, std::uint8_t byte,
                  const LiveOutcome& outcome);
    void DropLive();
    void TellChanges(const ParameterBlock& before, const Actor& actor, ChangeCause cause);
    void TellHoldings();
    void TellHoldingsLater();
    void FailAll(int status, const std::string& error);
    // The set history's part of each good exchange.
    void KeptAtConnect();
    std::int64_t Keep(SetCause cause, const Actor& actor, bool stored = false);
    void CheckDrift();
    std::string Refusal() const;

    RoomConfig config_;
    EventLoop& loop_;
    RoomObserver& observer_;
    std::unique_ptr<SessionLoop> sessionLoop_;
    std::unique_ptr<DeviceSession> session_;
    std::unique_ptr<LoopTimer> retryTimer_;

    RoomState state_ = RoomState::Connecting;
    std::string error_;
    RoomState loggedState_ = RoomState::Connecting;
    std::string loggedError_;
    int retryMs_ = kFirstRetryMs;
    // The configuration's default.
    int takeoverWaitMs_ = 60'000;
    bool opening_ = false; // Open asked, its outcome not yet told
    bool readDue_ = false; // opened: the read that brings it online is next
    bool readingAtConnect_ = false;
    std::string openProblem_; // what the link reported while it opened
    std::string linkProblem_; // the link's last report since

    std::deque<BulkJob> bulkWaiting_;
    // Live requests the session may still answer, for a room that is removed first.
    std::vector<std::weak_ptr<LiveRequest>> liveWaiting_;
    std::optional<Running> running_;
    int liveTimeoutsInARow_ = 0;

    Holdings told_{}; // what the clients last heard

    SetHistory* history_ = nullptr;
    // The set last stored in the device through the service, and its version.
    std::optional<ParameterBlock> stored_;
    std::int64_t storedVersion_ = 0;
    // Nothing changed on the device since its last good store: a read now
    // shows what it stored, even where the store's values were not known.
    bool storedJustNow_ = false;
    // The session saw a store since the connect: its holdings know best
    // what the device stored, down to values that were not known then.
    bool sessionStored_ = false;
    struct DriftFrom {
        std::int64_t version;
        ParameterBlock block;
    };
    std::optional<DriftFrom> drift_;
    bool pumpPosted_ = false;
    bool dropPosted_ = false;
    bool holdingsPosted_ = false;
    bool removed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace melvaro::venue
