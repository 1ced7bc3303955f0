#include "melvarod/room.h"

#include <cstdio>
#include <utility>

#include "ctl/device_link.h"
#include "device/field_table.h"
#include "device/live_sender.h"
#include "device/parameter_block.h"
#include "device/protocol.h"

namespace melvaro::venue {

// One PATCH or WebSocket "set": answered when its last change is confirmed,
// or at its first failure.
struct LiveRequest {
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

const SenderTiming kLiveTiming = TimingOf(Sender::MainPanel);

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

Room::Room(RoomConfig config, EventLoop& loop, RoomObserver& observer, ChannelFactory channel)
    : config_(std::move(config)), loop_(loop), observer_(observer),
      makeChannel_(std::move(channel)), replyTimer_(loop.NewTimer()), retryTimer_(loop.NewTimer()),
      paceTimer_(loop.NewTimer()) {
    ResetParameters(block_);
}

Room::~Room() {
    *alive_ = false;
    if (channel_) {
        channel_->Close();
    }
}

void Room::Start() {
    Connect();
}

void Room::SetState(RoomState state, const std::string& error) {
    if (state == state_ && error == error_) {
        return;
    }
    state_ = state;
    error_ = error;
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

void Room::Connect() {
    // A room that went offline stays so, with its reason, until a try succeeds.
    if (state_ != RoomState::Offline) {
        SetState(RoomState::Connecting, error_);
    }
    channel_ = makeChannel_();
    protocol_.Reset();
    std::weak_ptr<bool> alive = alive_;
    DeviceChannel::Listener listener;
    listener.opened = [this, alive](bool ok, std::string error) {
        if (alive.lock()) {
            Opened(ok, error);
        }
    };
    listener.received = [this, alive](std::string_view bytes) {
        if (alive.lock()) {
            Received(bytes);
        }
    };
    listener.lost = [this, alive](std::string reason) {
        if (alive.lock()) {
            GoOffline(reason);
        }
    };
    channel_->Open(std::move(listener));
}

void Room::Opened(bool ok, const std::string& error) {
    if (!ok) {
        GoOffline(error);
        return;
    }
    // The read that brings the room online goes before anything waiting.
    exchange_ = Exchange{BulkJob{BulkKind::Read, std::nullopt, Actor{}, nullptr},
                         std::string(command::kRead), 0, true};
    SendExchange();
}

void Room::GoOffline(const std::string& reason) {
    replyTimer_->Cancel();
    paceTimer_->Cancel();
    if (channel_) {
        channel_->Close();
        channel_.reset();
    }
    exchange_.reset();
    FailAll(409, "room " + config_.name + " is offline: " + reason);
    SetState(RoomState::Offline, reason);
    const int wait = retryMs_;
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    std::weak_ptr<bool> alive = alive_;
    retryTimer_->Start(wait, [this, alive] {
        if (alive.lock()) {
            Connect();
        }
    });
}

void Room::FailAll(int status, const std::string& error) {
    const RoomOutcome outcome{status, error};
    if (exchange_ && exchange_->job.done) {
        exchange_->job.done(outcome);
    }
    exchange_.reset();
    for (BulkJob& job : std::exchange(bulkWaiting_, {})) {
        job.done(outcome);
    }
    if (liveSent_) {
        for (auto& request : liveSent_->waiters) {
            request->Failed(outcome);
        }
        liveSent_.reset();
    }
    for (auto& [offset, pending] : std::exchange(liveWaiting_, {})) {
        for (auto& request : pending.waiters) {
            request->Failed(outcome);
        }
    }
    liveOrder_.clear();
}

void Room::Live(const std::vector<std::pair<std::size_t, std::uint8_t>>& changes,
                const Actor& actor, RoomDone done) {
    if (state_ != RoomState::Online) {
        done({409, "room " + config_.name + " is " + std::string(RoomStateName(state_)) +
                       (error_.empty() ? "" : ": " + error_)});
        return;
    }
    auto request = std::make_shared<LiveRequest>();
    request->remaining = static_cast<int>(changes.size());
    request->done = std::move(done);
    if (changes.empty()) {
        request->Failed({});
        return;
    }
    for (const auto& [offset, byte] : changes) {
        auto [it, added] = liveWaiting_.try_emplace(offset);
        if (added) {
            liveOrder_.push_back(offset);
        }
        // A newer value takes the older one's place in the queue and answers
        // its waiters too: the older value will never reach the device.
        it->second.byte = byte;
        it->second.actor = actor;
        it->second.waiters.push_back(request);
    }
    Pump();
}

void Room::Bulk(BulkKind kind, std::optional<ParameterBlock> block, const Actor& actor,
                RoomDone done) {
    if (state_ != RoomState::Online) {
        done({409, "room " + config_.name + " is " + std::string(RoomStateName(state_)) +
                       (error_.empty() ? "" : ": " + error_)});
        return;
    }
    bulkWaiting_.push_back({kind, std::move(block), actor, std::move(done)});
    Pump();
}

bool Room::Write(const std::string& text) {
    protocol_.replyText.clear();
    protocol_.replyComplete = false;
    protocol_.lastCommand = text;
    lastWriteMs_ = loop_.NowMs();
    return channel_ && channel_->Write(text);
}

// Starts what may go out now: nothing while an answer is awaited; bulk
// exchanges before live changes once the line is free.
void Room::Pump() {
    if (state_ != RoomState::Online || exchange_ || liveSent_) {
        return;
    }
    if (!bulkWaiting_.empty()) {
        BulkJob job = std::move(bulkWaiting_.front());
        bulkWaiting_.pop_front();
        std::string command;
        switch (job.kind) {
        case BulkKind::Read:
            command = command::kRead;
            break;
        case BulkKind::Write:
            command = WriteCommand(job.block ? *job.block : block_);
            break;
        case BulkKind::Store:
            command = command::kSave;
            break;
        }
        exchange_ = Exchange{std::move(job), std::move(command), 0, false};
        SendExchange();
        return;
    }
    if (liveOrder_.empty()) {
        return;
    }
    // The device wants a pause between live commands; the loop never sleeps.
    const std::int64_t due = lastWriteMs_ + kLiveTiming.pauseMs;
    const std::int64_t now = loop_.NowMs();
    if (now < due) {
        std::weak_ptr<bool> alive = alive_;
        paceTimer_->Start(static_cast<int>(due - now), [this, alive] {
            if (alive.lock()) {
                Pump();
            }
        });
        return;
    }
    const std::size_t offset = liveOrder_.front();
    liveOrder_.pop_front();
    PendingLive pending = std::move(liveWaiting_.at(offset));
    liveWaiting_.erase(offset);
    const FieldAt at = FieldAtOffset(offset);
    SentLive sent{offset, pending.byte,
                  LiveCommand(LiveKey(at.field, at.index), LiveValue(at.field, pending.byte)),
                  std::move(pending.actor), std::move(pending.waiters)};
    liveSent_ = std::move(sent);
    if (!Write(liveSent_->command)) {
        GoOffline("cannot write to the port");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    replyTimer_->Start(kLiveTiming.replyTimerMs, [this, alive] {
        if (alive.lock()) {
            LiveTimedOut();
        }
    });
}

void Room::SendExchange() {
    ++exchange_->attempt;
    if (!Write(exchange_->command)) {
        GoOffline("cannot write to the port");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    replyTimer_->Start(kBulkReplyMs, [this, alive] {
        if (alive.lock()) {
            ExchangeTimedOut();
        }
    });
}

void Room::ExchangeTimedOut() {
    // Sent once more, as melvaro-ctl does, before the device counts as silent.
    if (exchange_->attempt < 2) {
        SendExchange();
        return;
    }
    const std::string what = What(exchange_->job.kind);
    if (exchange_->connecting) {
        exchange_.reset();
        GoOffline("the device does not answer");
        return;
    }
    FinishExchange({504, "the device did not answer the " + what});
}

void Room::FinishExchange(const RoomOutcome& outcome) {
    replyTimer_->Cancel();
    Exchange exchange = std::move(*exchange_);
    exchange_.reset();
    if (exchange.job.done) {
        exchange.job.done(outcome);
    }
    Pump();
}

void Room::LiveTimedOut() {
    SentLive sent = std::move(*liveSent_);
    liveSent_.reset();
    for (auto& request : sent.waiters) {
        request->Failed({504, "the device did not answer " + ctl::PrintableReply(sent.command)});
    }
    // A device that stopped answering altogether is found by reading it again.
    if (++liveTimeoutsInARow_ >= 2) {
        liveTimeoutsInARow_ = 0;
        GoOffline("the device stopped answering");
        return;
    }
    Pump();
}

void Room::Received(std::string_view bytes) {
    for (char c : bytes) {
        OnReplyChar(static_cast<std::uint8_t>(c), protocol_);
        if (protocol_.replyComplete) {
            protocol_.replyComplete = false;
            const std::string reply = std::exchange(protocol_.replyText, {});
            Reply(reply);
        }
    }
}

void Room::Reply(const std::string& reply) {
    if (exchange_) {
        const bool good = exchange_->job.kind == BulkKind::Read
                              ? IsGoodReadReply(reply)
                              : HeadsMatch(exchange_->command, reply);
        if (!good) {
            return; // judged again at the time-out, as the program does
        }
        if (exchange_->job.kind == BulkKind::Read) {
            ParameterBlock block;
            DecodeReadReply(reply, block);
            if (exchange_->connecting) {
                // Clients get the whole room with the state change.
                block_ = block;
                retryMs_ = kFirstRetryMs;
                liveTimeoutsInARow_ = 0;
                replyTimer_->Cancel();
                exchange_.reset();
                SetState(RoomState::Online, "");
                Pump();
                return;
            }
            ApplyBlock(block, exchange_->job.actor, ChangeCause::Read);
        } else if (exchange_->job.kind == BulkKind::Write && exchange_->job.block) {
            ApplyBlock(*exchange_->job.block, exchange_->job.actor, ChangeCause::Write);
        }
        FinishExchange({});
        return;
    }
    if (!liveSent_) {
        return; // nothing asked: a stray text
    }
    replyTimer_->Cancel();
    SentLive sent = std::move(*liveSent_);
    liveSent_.reset();
    if (!HeadsMatch(sent.command, reply)) {
        for (auto& request : sent.waiters) {
            request->Failed({502, "the device answered " + ctl::PrintableReply(reply) + " to " +
                                      ctl::PrintableReply(sent.command)});
        }
        Pump();
        return;
    }
    liveTimeoutsInARow_ = 0;
    const std::uint8_t old = block_[sent.offset];
    block_[sent.offset] = sent.byte;
    if (old != sent.byte) {
        observer_.Changed(*this, sent.offset, old, sent.actor, ChangeCause::Live);
    }
    for (auto& request : sent.waiters) {
        request->Confirmed();
    }
    Pump();
}

void Room::ApplyBlock(const ParameterBlock& block, const Actor& actor, ChangeCause cause) {
    const ParameterBlock old = block_;
    block_ = block;
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (old[offset] != block[offset]) {
            observer_.Changed(*this, offset, old[offset], actor, cause);
        }
    }
}

} // namespace melvaro::venue
