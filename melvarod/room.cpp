#include "melvarod/room.h"

#include <cstdio>
#include <map>
#include <utility>

#include "device/field_table.h"
#include "device/live_sender.h"
#include "device/protocol.h"
#include "ports/port_address.h"
#include "sets/link_texts.h"

namespace melvaro::venue {

// One PATCH or WebSocket "set": answered when its last change is confirmed,
// or at its first failure.
struct Room::LiveRequest {
    int remaining = 0;
    RoomDone done;

    void Confirmed() {
        if (done && --remaining == 0) {
            std::exchange(done, nullptr)({});
        }
    }
    void Failed(const RoomOutcome& outcome) {
        if (done) {
            std::exchange(done, nullptr)(outcome);
        }
    }
};

namespace {

// A session's timers on the service's loop: one loop timer per id, fired
// again every period until stopped, as the session expects of every loop.
// On the service's io_context each is a steady_timer and Post is asio::post.
class RoomSessionLoop final : public SessionLoop {
public:
    explicit RoomSessionLoop(EventLoop& loop) : loop_(loop) {}

    std::int64_t NowMs() const override { return loop_.NowMs(); }
    void SetTimerHandler(TimerHandler handler) override { handler_ = std::move(handler); }
    void StartTimer(int id, int periodMs) override {
        Timer& timer = timers_[id];
        if (!timer.timer) {
            timer.timer = loop_.NewTimer();
        }
        timer.running = true;
        Arm(id, timer, periodMs);
    }
    void StopTimer(int id) override {
        if (const auto it = timers_.find(id); it != timers_.end() && it->second.running) {
            it->second.running = false;
            it->second.timer->Cancel();
        }
    }
    bool IsTimerRunning(int id) const override {
        const auto it = timers_.find(id);
        return it != timers_.end() && it->second.running;
    }
    void Post(Task task) override { loop_.Post(std::move(task)); }

private:
    struct Timer {
        std::unique_ptr<LoopTimer> timer;
        bool running = false;
    };
    void Arm(int id, Timer& timer, int periodMs) {
        // The timers live in a map whose entries stay put, as long as the loop.
        timer.timer->Start(periodMs, [this, id, &timer, periodMs] {
            Arm(id, timer, periodMs); // the handler may stop or restart it
            if (handler_) {
                handler_(id);
            }
        });
    }

    EventLoop& loop_;
    TimerHandler handler_;
    std::map<int, Timer> timers_;
};

// Each reply is judged when it is complete: a good one ends the wait at once;
// a live command answered with anything else was refused (502), for any other
// exchange it is noise until the wait is over. Then the command goes once
// more, and a second silence is the failure. Live commands go only to a
// device that answered a read.
SessionPolicy RoomPolicy() {
    return {SessionPolicy::Judging::AtReplyEnd, Room::kReplyMs, 1, true, true};
}

std::string What(BulkKind kind) {
    switch (kind) {
    case BulkKind::Read:
        return "read";
    case BulkKind::Write:
        return "write";
    default:
        return "store";
    }
}

} // namespace

std::string_view RoomStateName(RoomState state) {
    switch (state) {
    case RoomState::Online:
        return "online";
    case RoomState::Offline:
        return "offline";
    default:
        return "connecting";
    }
}

Room::Room(RoomConfig config, EventLoop& loop, RoomObserver& observer, LinkFactory link)
    : config_(std::move(config)), loop_(loop), observer_(observer),
      sessionLoop_(std::make_unique<RoomSessionLoop>(loop)), retryTimer_(loop.NewTimer()) {
    SessionObserver& observed = *this;
    session_ = std::make_unique<DeviceSession>(*sessionLoop_, observed, RoomPolicy(),
                                               link ? link() : MakeSerialLink());
    session_->SetPort(config_.port);
}

Room::~Room() {
    // The completions run last and may call back into the room's owner, even
    // into this room: it no longer takes anything and hears nothing of its session.
    removed_ = true;
    *alive_ = false;
    std::vector<RoomDone> waiting;
    if (running_) {
        waiting.push_back(std::move(running_->job.done));
        running_.reset();
    }
    for (BulkJob& job : std::exchange(bulkWaiting_, {})) {
        waiting.push_back(std::move(job.done));
    }
    for (const std::weak_ptr<LiveRequest>& weak : std::exchange(liveWaiting_, {})) {
        if (const auto request = weak.lock(); request && request->done) {
            waiting.push_back(std::exchange(request->done, nullptr));
        }
    }
    const RoomOutcome removed{409, Refusal()};
    for (RoomDone& done : waiting) {
        if (done) {
            done(removed);
        }
    }
    // The session ends its link's worker (and waits for a network open
    // under way) before the loop it posts to goes.
    session_.reset();
}

void Room::Start() {
    Connect();
}

Holdings Room::CurrentHoldings() const {
    if (state_ != RoomState::Online) {
        return {};
    }
    // The session counts what it read at connect as stored: it cannot tell
    // otherwise. What this room last stored can, until the session sees a
    // store of its own.
    Holdings holdings = session_->CurrentHoldings();
    if (stored_ && !sessionStored_) {
        const ParameterBlock& block = session_->Block();
        for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
            holdings.unstored[offset] =
                holdings.unconfirmed[offset] || block[offset] != (*stored_)[offset];
        }
    }
    return holdings;
}

std::optional<Drift> Room::CurrentDrift() const {
    if (!drift_ || state_ != RoomState::Online) {
        return std::nullopt;
    }
    Drift drift{drift_->version, {}};
    const ParameterBlock& block = session_->Block();
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (block[offset] != drift_->block[offset]) {
            drift.offsets.push_back(offset);
        }
    }
    return drift;
}

std::string Room::Refusal() const {
    if (removed_) {
        return "room " + config_.name + " was removed";
    }
    return "room " + config_.name + " is " + std::string(RoomStateName(state_)) +
           (error_.empty() ? "" : ": " + error_);
}

void Room::SetState(RoomState state, const std::string& error) {
    if (state == state_ && error == error_) {
        return;
    }
    state_ = state;
    error_ = error;
    // The clients hear the holdings with the state: all of them with the
    // room once online, none while it is not.
    told_ = CurrentHoldings();
    // Said once per reason, not at every try of the back-off.
    if (state != RoomState::Connecting && (state != loggedState_ || error != loggedError_)) {
        loggedState_ = state;
        loggedError_ = error;
        if (state == RoomState::Offline) {
            std::fprintf(stderr, "room %s: offline: %s\n", config_.name.c_str(), error.c_str());
        } else {
            std::fprintf(stderr, "room %s: online\n", config_.name.c_str());
        }
    }
    observer_.StateChanged(*this);
}

// Work that calls into the session runs after the session's event is over.
void Room::Later(void (Room::*work)(), bool* pending) {
    if (pending != nullptr) {
        if (*pending) {
            return;
        }
        *pending = true;
    }
    loop_.Post([this, alive = std::weak_ptr<bool>(alive_), work, pending] {
        if (alive.lock()) {
            if (pending != nullptr) {
                *pending = false;
            }
            (this->*work)();
        }
    });
}

// ---- connecting ------------------------------------------------------------

void Room::Connect() {
    // A room that went offline stays so, with its reason, until a try succeeds.
    if (state_ != RoomState::Offline) {
        SetState(RoomState::Connecting, error_);
    }
    opening_ = true;
    openProblem_.clear();
    linkProblem_.clear();
    // A local port opens at once and tells before Open returns; a network
    // port tells later, from the session's opening thread through the loop.
    if (!session_->Open()) {
        opening_ = false;
        GoOffline("the line is busy");
    }
}

void Room::ReadAtConnect() {
    if (!std::exchange(readDue_, false)) {
        return; // the room went offline meanwhile
    }
    readingAtConnect_ = true;
    if (!session_->Read()) {
        readingAtConnect_ = false;
        GoOffline("the line is busy");
    }
}

void Room::GoOffline(const std::string& reason, std::optional<int> waitMs) {
    opening_ = false;
    readDue_ = false;
    readingAtConnect_ = false;
    storedJustNow_ = false;
    FailAll(409, "room " + config_.name + " is offline: " + reason);
    SetState(RoomState::Offline, reason);
    int wait = retryMs_;
    if (waitMs) {
        wait = *waitMs;
    } else {
        retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    }
    std::weak_ptr<bool> alive = alive_;
    retryTimer_->Start(wait, [this, alive] {
        if (alive.lock()) {
            Connect();
        }
    });
}

void Room::FailAll(int status, const std::string& error) {
    const RoomOutcome outcome{status, error};
    if (running_) {
        Running running = std::move(*running_);
        running_.reset();
        running.job.done(outcome);
    }
    for (BulkJob& job : std::exchange(bulkWaiting_, {})) {
        job.done(outcome);
    }
    // The live changes the session still holds hear that the room is offline;
    // not from inside the session's own event.
    Later(&Room::DropLive, &dropPosted_);
}

void Room::DropLive() {
    if (state_ != RoomState::Online) {
        session_->DropLive();
    }
}

// ---- requests --------------------------------------------------------------

void Room::Live(const std::vector<std::pair<std::size_t, std::uint8_t>>& changes,
                const Actor& actor, RoomDone done) {
    if (state_ != RoomState::Online || removed_) {
        done({409, Refusal()});
        return;
    }
    auto request = std::make_shared<LiveRequest>();
    request->remaining = static_cast<int>(changes.size());
    request->done = std::move(done);
    if (changes.empty()) {
        request->Failed({});
        return;
    }
    std::erase_if(liveWaiting_, [](const std::weak_ptr<LiveRequest>& w) { return w.expired(); });
    liveWaiting_.push_back(request);
    for (const auto& [offset, byte] : changes) {
        session_->SendLive(Sender::Remote, offset, byte,
                           [this, alive = std::weak_ptr<bool>(alive_), request, actor,
                            offset = offset, byte = byte](const LiveOutcome& outcome) {
                               if (alive.lock()) {
                                   LiveDone(*request, actor, offset, byte, outcome);
                               }
                           });
    }
}

void Room::Bulk(BulkKind kind, std::optional<ParameterBlock> block, const Actor& actor,
                RoomDone done, std::optional<SetCause> cause) {
    if (state_ != RoomState::Online || removed_) {
        done({409, Refusal()});
        return;
    }
    bulkWaiting_.push_back({kind, std::move(block), actor, std::move(done), cause});
    Pump();
}

void Room::Restore(const ParameterBlock& block, const Actor& actor, RoomDone done) {
    if (state_ != RoomState::Online || removed_) {
        done({409, Refusal()});
        return;
    }
    bulkWaiting_.push_back(
        {BulkKind::Write, block, actor, std::move(done), SetCause::Restore, true});
    Pump();
}

void Room::PumpLater() {
    Later(&Room::Pump, &pumpPosted_);
}

// Starts the next bulk exchange once the one before is over; the session
// sends it when the live command on the line has been answered, before the
// live changes that wait.
void Room::Pump() {
    if (state_ != RoomState::Online || running_ || bulkWaiting_.empty() ||
        session_->State().Busy()) {
        return;
    }
    running_ = Running{std::move(bulkWaiting_.front()), session_->Block()};
    bulkWaiting_.pop_front();
    const BulkJob& job = running_->job;
    bool started = false;
    switch (job.kind) {
    case BulkKind::Read:
        started = session_->Read();
        break;
    case BulkKind::Write:
        started = session_->Write(job.block ? *job.block : session_->Block());
        break;
    case BulkKind::Store:
        started = session_->Store();
        break;
    }
    if (!started && running_) {
        FinishBulk({409, "room " + config_.name + " is busy"});
    }
}

// ---- what the session tells ------------------------------------------------

void Room::OnExchangeDone(const ExchangeDone& done) {
    switch (done.which) {
    case Exchange::Open:
        if (!opening_) {
            return;
        }
        opening_ = false;
        if (!openProblem_.empty()) {
            GoOffline(config_.port + ": cannot set the port up (" + openProblem_ + ")");
            return;
        }
        readDue_ = true;
        Later(&Room::ReadAtConnect);
        return;
    case Exchange::Write:
    case Exchange::Store:
        if (running_) {
            BulkJob& job = running_->job;
            if (done.which == Exchange::Write) {
                storedJustNow_ = false;
                Keep(job.cause.value_or(SetCause::Write), job.actor);
                TellChanges(running_->before, job.actor, ChangeCause::Write);
                CheckDrift();
                if (job.thenStore) {
                    // The store goes next, before any other bulk request.
                    bulkWaiting_.push_front({BulkKind::Store, std::nullopt, std::move(job.actor),
                                             std::move(job.done), job.cause});
                    running_.reset();
                    PumpLater();
                    return;
                }
            } else {
                const ParameterBlock& block = session_->Block();
                storedVersion_ = Keep(job.cause.value_or(SetCause::Store), job.actor, true);
                stored_ = block;
                storedJustNow_ = true;
                sessionStored_ = true;
                // The device keeps what was stored through the service now.
                if (drift_) {
                    drift_.reset();
                    observer_.DriftChanged(*this);
                }
            }
            FinishBulk({});
        }
        return;
    default:
        return; // a read is done with its block (OnBlockReplaced)
    }
}

void Room::OnBlockReplaced(BlockSource source) {
    if (source != BlockSource::Read) {
        return;
    }
    if (readingAtConnect_) {
        readingAtConnect_ = false;
        retryMs_ = kFirstRetryMs;
        liveTimeoutsInARow_ = 0;
        KeptAtConnect();
        // Clients get the whole room with the state change.
        SetState(RoomState::Online, "");
        if (drift_) {
            observer_.DriftChanged(*this);
        }
        PumpLater();
        return;
    }
    if (running_ && running_->job.kind == BulkKind::Read) {
        if (storedJustNow_) {
            // What the device stored, as it says, even where the store's
            // values were not known.
            storedVersion_ = Keep(SetCause::Read, running_->job.actor, true);
            stored_ = session_->Block();
            sessionStored_ = false;
        } else {
            Keep(SetCause::Read, running_->job.actor);
        }
        TellChanges(running_->before, running_->job.actor, ChangeCause::Read);
        CheckDrift();
        FinishBulk({});
    }
}

void Room::OnExchangeFailed(const ExchangeFailed& failed) {
    const auto answered = [&failed](const std::string& command) {
        return "the device answered " + PrintableReply(failed.reply) + " to " + command;
    };
    if (failed.row == FailRow::WriteFailed || failed.row == FailRow::WorkerFailed) {
        if (failed.which == Exchange::Open && opening_) {
            GoOffline(config_.port + ": cannot start the link");
        } else if (failed.which != Exchange::Close) {
            GoOffline("cannot write to the port");
        }
        return;
    }
    switch (failed.which) {
    case Exchange::Open:
        if (opening_) {
            GoOffline(OpenFailureText(config_.port, failed.openError));
        }
        return;
    case Exchange::Read:
        if (readingAtConnect_) {
            GoOffline(failed.row == FailRow::BadReply ? answered("the read")
                                                      : "the device does not answer");
            return;
        }
        [[fallthrough]];
    case Exchange::Write:
    case Exchange::Store:
        if (running_) {
            const std::string what = "the " + What(running_->job.kind);
            FinishBulk(failed.row == FailRow::BadReply
                           ? RoomOutcome{502, answered(what)}
                           : RoomOutcome{504, "the device did not answer " + what});
        }
        return;
    default:
        return; // a live change hears its own outcome (LiveDone)
    }
}

void Room::OnLinkLost() {
    // A working network connection is ended by its board, as a rule because
    // another client connected; a board that restarted looks the same and is
    // found again after the wait.
    int error = 0;
    const std::optional<PortAddress> address = ParsePortAddress(config_.port, error);
    if (state_ == RoomState::Online && address && address->IsNetwork() && takeoverWaitMs_ > 0) {
        std::fprintf(stderr, "room %s: %s was taken by another client; trying again in %d s\n",
                     config_.name.c_str(), config_.port.c_str(), takeoverWaitMs_ / 1000);
        GoOffline("taken over by another client", takeoverWaitMs_);
        return;
    }
    std::string reason = config_.port + ": the link went away";
    if (!linkProblem_.empty()) {
        reason += " (" + linkProblem_ + ")";
    }
    if (state_ == RoomState::Offline && !opening_ && !readDue_ && !readingAtConnect_) {
        SetState(RoomState::Offline, reason); // the next try is already due
        return;
    }
    GoOffline(reason);
}

void Room::OnLinkProblem(const LinkProblem& problem) {
    if (problem.LogOnly()) {
        std::fprintf(
            stderr, "room %s: %s\n", config_.name.c_str(),
            PermissionDeniedLogLine(problem.portNumber, problem.path, problem.systemText).c_str());
        return;
    }
    // A log line and an API answer want only the system's reason.
    (opening_ ? openProblem_ : linkProblem_) = problem.systemText;
}

void Room::OnHoldingsChanged(const Holdings&) {
    TellHoldingsLater();
}

void Room::TellHoldingsLater() {
    Later(&Room::TellHoldings, &holdingsPosted_);
}

// ---- outcomes --------------------------------------------------------------

void Room::FinishBulk(const RoomOutcome& outcome) {
    Running running = std::move(*running_);
    running_.reset();
    if (running.job.done) {
        running.job.done(outcome);
    }
    PumpLater();
}

void Room::LiveDone(LiveRequest& request, const Actor& actor, std::size_t offset, std::uint8_t byte,
                    const LiveOutcome& outcome) {
    const FieldAt at = FieldAtOffset(offset);
    const std::string command =
        PrintableReply(LiveCommand(LiveKey(at.field, at.index), LiveValue(at.field, byte)));
    switch (outcome.kind) {
    case LiveOutcome::Kind::Good:
        liveTimeoutsInARow_ = 0;
        storedJustNow_ = false;
        // Told once, with the request whose value went out.
        if (outcome.own && outcome.before != session_->Block()[offset]) {
            ParameterBlock before = session_->Block();
            before[offset] = outcome.before;
            TellChanges(before, actor, ChangeCause::Live);
            CheckDrift();
        }
        request.Confirmed();
        return;
    case LiveOutcome::Kind::BadReply:
        request.Failed(
            {502, "the device answered " + PrintableReply(outcome.reply) + " to " + command});
        return;
    case LiveOutcome::Kind::NoReply:
        request.Failed({504, "the device did not answer " + command});
        // A device that stopped answering altogether is found by reading it again.
        if (outcome.own && ++liveTimeoutsInARow_ >= 2) {
            liveTimeoutsInARow_ = 0;
            GoOffline("the device stopped answering");
        }
        return;
    default:
        request.Failed({409, Refusal()});
        return;
    }
}

// At connect the device holds what it powered up with or kept; what it
// would power up with is the set last stored through the service. A venue
// that never stored a set takes the first read as that set: the device then
// keeps its own stored set as far as anyone can tell, and a later connect
// has a set to be compared with.
void Room::KeptAtConnect() {
    const ParameterBlock& block = session_->Block();
    drift_.reset();
    sessionStored_ = false;
    if (history_) {
        if (const std::optional<SetVersion> last = history_->LastStored(config_.name)) {
            stored_ = last->block;
            storedVersion_ = last->id;
        }
    }
    if (!stored_) {
        storedVersion_ = Keep(SetCause::Read, {}, true);
        stored_ = block;
        return;
    }
    Keep(SetCause::Read, {});
    if (block != *stored_) {
        drift_ = DriftFrom{storedVersion_, *stored_};
        std::fprintf(stderr,
                     "room %s: the device holds another set than it last stored (version %lld)\n",
                     config_.name.c_str(), static_cast<long long>(storedVersion_));
    }
}

std::int64_t Room::Keep(SetCause cause, const Actor& actor, bool stored) {
    if (!history_) {
        return 0;
    }
    return history_->Keep(config_.name, session_->Block(), actor.user, cause, stored).value_or(0);
}

// The drift is over once the device holds the set it last stored again.
void Room::CheckDrift() {
    if (drift_ && session_->Block() == drift_->block) {
        drift_.reset();
        observer_.DriftChanged(*this);
    }
}

void Room::TellChanges(const ParameterBlock& before, const Actor& actor, ChangeCause cause) {
    const ParameterBlock& now = session_->Block();
    const Holdings holdings = CurrentHoldings();
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (before[offset] != now[offset]) {
            // The change carries its parameter's flags.
            told_.unconfirmed[offset] = holdings.unconfirmed[offset];
            told_.unstored[offset] = holdings.unstored[offset];
            observer_.Changed(*this, offset, before[offset], actor, cause);
        }
    }
}

// The flags of a parameter whose live command awaits its answer wait for
// the answer: a change then tells them, or a failure here.
void Room::TellHoldings() {
    if (state_ != RoomState::Online) {
        return;
    }
    const Holdings shown = CurrentHoldings();
    const Holdings::Flags differ =
        (shown.unconfirmed ^ told_.unconfirmed) | (shown.unstored ^ told_.unstored);
    if (differ.none()) {
        return;
    }
    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offset < differ.size(); ++offset) {
        if (differ[offset]) {
            offsets.push_back(offset);
        }
    }
    told_ = shown;
    observer_.HoldingsChanged(*this, offsets);
}

} // namespace melvaro::venue
