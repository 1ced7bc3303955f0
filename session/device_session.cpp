#include "session/device_session.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"
#include "link/delivery_ticket.h"
#include "ports/system_error_text.h"

namespace melvaro {

const char* ExchangeName(Exchange exchange) {
    switch (exchange) {
    case Exchange::None:
        return "none";
    case Exchange::Open:
        return "open";
    case Exchange::Read:
        return "read";
    case Exchange::Write:
        return "write";
    case Exchange::Store:
        return "store";
    case Exchange::Close:
        return "close";
    case Exchange::Live:
        return "live";
    }
    return "?";
}

// The link's owner and error sink. The worker (and the thread of a slow open)
// call it; it hands everything to the loop's thread. A chunk's delivery is
// waited for, so the worker reads no further ahead than the session has
// taken, and a stop on the worker's token gives the wait up (the posted task
// then sees its ticket abandoned and drops the bytes of a stopped link).
//
// A link that delivers on the loop's own thread is already where the session
// lives: its bytes and reports are taken at once (a ticket waited for there
// would wait for itself).
class DeviceSession::LinkEnd final : public LinkOwner, public LinkErrorSink {
public:
    LinkEnd(SessionLoop& loop, std::weak_ptr<DeviceSession*> session, bool onLoop)
        : loop_(loop), session_(std::move(session)), onLoop_(onLoop) {}

    void OnLinkMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::stop_token cancel) override {
        if (message == WM_LINK_CHAR) {
            const auto byte = static_cast<std::uint8_t>(wParam);
            OnLinkData(std::span(&byte, 1), lParam, std::move(cancel));
        } else if (message == WM_LINK_LOST) {
            Hand([](DeviceSession& s) { s.OnPortLost(); }, cancel);
        }
        // CTS and the other line events mean nothing to the conversation.
    }

    void OnLinkData(std::span<const std::uint8_t> bytes, std::intptr_t,
                    std::stop_token cancel) override {
        std::string chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Hand([chunk = std::move(chunk)](DeviceSession& s) { s.OnBytes(chunk); }, cancel);
    }

    void Report(const LinkProblem& problem) override { Problem(problem); }

    // While the loop's own thread opens a port, what the link reports is
    // held and told right after the open, before its result: the front end
    // hears a port that opened but could not be set up in the order it happened.
    void HoldProblems(bool hold) {
        std::lock_guard lock(mutex_);
        holding_ = hold;
    }
    std::vector<LinkProblem> TakeHeld() {
        std::lock_guard lock(mutex_);
        return std::exchange(held_, {});
    }

private:
    template <class F> void Hand(F&& handle, const std::stop_token& cancel) {
        if (onLoop_) {
            if (auto alive = session_.lock()) {
                handle(**alive);
            }
            return;
        }
        auto ticket = std::make_shared<DeliveryTicket>();
        loop_.Post([session = session_, ticket, handle = std::forward<F>(handle)] {
            if (!ticket->Abandoned()) {
                if (auto alive = session.lock()) {
                    handle(**alive);
                }
            }
            ticket->Complete();
        });
        ticket->Wait(cancel);
    }

    void Problem(LinkProblem problem) {
        {
            std::lock_guard lock(mutex_);
            if (holding_) {
                held_.push_back(std::move(problem));
                return;
            }
        }
        if (onLoop_) {
            if (auto alive = session_.lock()) {
                (*alive)->observer_.OnLinkProblem(problem);
            }
            return;
        }
        // Never waited for: the loop's thread may be the one stopping the worker.
        loop_.Post([session = session_, problem = std::move(problem)] {
            if (auto alive = session.lock()) {
                (*alive)->observer_.OnLinkProblem(problem);
            }
        });
    }

    SessionLoop& loop_;
    std::weak_ptr<DeviceSession*> session_;
    const bool onLoop_;
    // Guards holding_ and held_ (the opening thread and the loop's thread).
    std::mutex mutex_;
    bool holding_ = false;
    std::vector<LinkProblem> held_;
};

// ---- timing rules ----------------------------------------------------------

// How an entry's reply is waited for and judged. A good reply is taken the
// moment its "}" arrives under every rule; the rules differ in what a tick of
// the entry's timer does and in what becomes of a reply that answers nothing.
class DeviceSession::TimingRule {
public:
    virtual ~TimingRule() = default;
    virtual int PeriodMs(const Entry& entry) const = 0;
    // The entry's timer fired.
    virtual void Tick(DeviceSession& s, Entry& entry) const = 0;
    // A complete reply that is no entry's good answer.
    virtual void Unmatched(DeviceSession& s, const std::string& reply) const = 0;
    // Each entry waits for the line to be free (nothing else awaits a reply),
    // and a live change waiting for its turn takes the newer value of its
    // parameter instead of queueing a second command.
    virtual bool OneAtATime() const = 0;
    // The port is opened only to talk: its worker starts with the open, and
    // every exchange starts with no reply left over from before.
    virtual bool TalksOnly() const = 0;
};

// The window's reply timers (reply_timers.h): ticks, counts and re-arms, on
// the one retry count the four timers share. A reply that is not good stays
// complete for the next tick to judge.
class DeviceSession::TableRule final : public TimingRule {
public:
    int PeriodMs(const Entry& entry) const override {
        return entry.which == Exchange::Live ? entry.timing.replyTimerMs
                                             : ReplyTimer(entry.timerId).periodMs;
    }
    bool OneAtATime() const override { return false; }
    bool TalksOnly() const override { return false; }
    void Unmatched(DeviceSession&, const std::string&) const override {}

    void Tick(DeviceSession& s, Entry& entry) const override {
        switch (entry.timerId) {
        case kReadTimer:
        case kBulkTimer:
            BulkTick(s, entry);
            break;
        case kLiveTimer:
            LiveTick(s, entry);
            break;
        default:
            CloseTick(s);
            break;
        }
    }

private:
    static void BulkTick(DeviceSession& s, Entry& entry) {
        const ReplyTimerRow& row = ReplyTimer(entry.timerId);
        const Exchange which = entry.which;
        if (s.protocol_.replyComplete) {
            s.loop_.StopTimer(row.id);
            s.protocol_.replyComplete = false;
            const bool good = which == Exchange::Read
                                  ? IsGoodReadReply(s.protocol_.replyText)
                                  : HeadsMatch(entry.command, s.protocol_.replyText);
            if (good) {
                which == Exchange::Read ? s.ReadGood(entry) : s.BulkGood(entry);
            } else if (++s.retryCount_ <= row.badRetries) {
                s.loop_.StartTimer(row.id, row.periodMs);
            } else {
                s.EndBulk(which, FailRow::BadReply, s.heard_);
                s.retryCount_ = 0;
            }
            return;
        }
        if (++s.retryCount_ <= row.silentRetries) {
            return;
        }
        s.loop_.StopTimer(row.id);
        s.EndBulk(which, FailRow::NoReply, s.heard_);
        if (which != Exchange::Read) {
            s.protocol_.replyText.clear();
        }
        s.retryCount_ = 0;
    }

    static void LiveTick(DeviceSession& s, Entry& entry) {
        if (s.protocol_.replyComplete) {
            s.loop_.StopTimer(kLiveTimer);
            s.protocol_.replyComplete = false;
            const std::string key = entry.key;
            if (HeadsMatch(key, s.protocol_.replyText)) {
                s.observer_.OnLiveReply({true, key});
            } else {
                // A refusal answers the oldest command on the line; the
                // device may or may not hold its value.
                const Entry* oldest = s.OldestUnansweredLive();
                s.EndUnansweredLive(oldest, LiveOutcome::Kind::BadReply, s.heard_);
                s.observer_.OnLiveReply({false, key, s.heard_});
            }
            s.protocol_.replyText.clear();
            return;
        }
        if (++s.retryCount_ <= ReplyTimer(kLiveTimer).silentRetries) {
            return;
        }
        s.loop_.StopTimer(kLiveTimer);
        // Unanswered: the device may hold either value.
        s.EndUnansweredLive(nullptr, LiveOutcome::Kind::NoReply, {});
        s.Fail(Exchange::Live, FailRow::NoReply);
        // The device stopped answering: open the link afresh; the command is not repeated.
        s.OpenNow(Exchange::Live);
        s.protocol_.replyText.clear();
        s.retryCount_ = 0;
    }

    // Judged on every tick, complete reply or not.
    static void CloseTick(DeviceSession& s) {
        const ReplyTimerRow& row = ReplyTimer(kCloseTimer);
        s.loop_.StopTimer(kCloseTimer);
        if (IsGoodCloseReply(s.protocol_.replyText)) {
            s.CloseGood();
            return;
        }
        if (++s.retryCount_ <= row.silentRetries) {
            s.loop_.StartTimer(kCloseTimer, row.periodMs);
            s.Disconnected();
            return;
        }
        s.EndBulk(Exchange::Close, FailRow::Forced, s.heard_);
        s.Disconnected();
    }
};

// Judging at the reply's end: anything but the good reply is noise and the
// wait goes on; after the time-out the command goes once more (a reply still
// arriving is left to finish: it may be the answer), then the entry fails.
class DeviceSession::ReplyEndRule final : public TimingRule {
public:
    int PeriodMs(const Entry&) const override { return policy().replyTimeoutMs; }
    bool OneAtATime() const override { return true; }
    bool TalksOnly() const override { return true; }

    explicit ReplyEndRule(const SessionPolicy& policy) : policy_(policy) {}

    void Unmatched(DeviceSession& s, const std::string& reply) const override {
        Entry* oldest = s.OldestSent();
        if (oldest == nullptr) {
            return;
        }
        if (oldest->which == Exchange::Live && policy_.refusalFailsLive) {
            s.loop_.StopTimer(kLiveTimer);
            s.Answered(oldest->number);
            s.EndUnansweredLive(oldest, LiveOutcome::Kind::BadReply, reply);
            ExchangeFailed failed{Exchange::Live, FailRow::BadReply};
            failed.reply = reply;
            s.observer_.OnExchangeFailed(failed);
            return;
        }
        oldest->lastBad = reply;
    }

    void Tick(DeviceSession& s, Entry& entry) const override {
        const Exchange which = entry.which;
        if (entry.sends <= policy_.resends && !s.sendNoMore_) {
            ++entry.sends;
            if (!s.WriteOrFail(which, entry.command)) {
                s.loop_.StopTimer(entry.timerId);
                if (which == Exchange::Live) {
                    s.EndUnansweredLive(&entry, LiveOutcome::Kind::NotSent, {});
                } else {
                    s.Remove(entry);
                    s.running_ = Exchange::None;
                }
                return;
            }
            s.Sent(entry);
            s.loop_.StartTimer(entry.timerId, policy_.replyTimeoutMs);
            return;
        }
        s.loop_.StopTimer(entry.timerId);
        const std::string reply = entry.lastBad;
        const FailRow row = reply.empty() ? FailRow::NoReply : FailRow::BadReply;
        if (which == Exchange::Live) {
            s.EndUnansweredLive(
                &entry, reply.empty() ? LiveOutcome::Kind::NoReply : LiveOutcome::Kind::BadReply,
                reply);
            ExchangeFailed failed{which, row};
            failed.reply = reply;
            s.observer_.OnExchangeFailed(failed);
            return;
        }
        s.EndBulk(which, row, reply);
    }

private:
    const SessionPolicy& policy() const { return policy_; }
    SessionPolicy policy_;
};

DeviceSession::DeviceSession(SessionLoop& loop, SessionObserver& observer, SessionPolicy policy,
                             std::unique_ptr<SessionLink> link)
    : loop_(loop), observer_(observer), policy_(policy), link_(std::move(link)),
      self_(std::make_shared<DeviceSession*>(this)) {
    if (policy_.judging == SessionPolicy::Judging::TimerTable) {
        rule_ = std::make_unique<TableRule>();
    } else {
        rule_ = std::make_unique<ReplyEndRule>(policy_);
    }
    linkEnd_ = std::make_unique<LinkEnd>(loop_, self_, link_->DeliversOnLoop());
    ResetParameters(block_);
    loop_.SetTimerHandler([this](int id) { OnTimer(id); });
}

DeviceSession::~DeviceSession() {
    loop_.SetTimerHandler({});
    for (const int id : {kReadTimer, kBulkTimer, kLiveTimer, kCloseTimer, kPacingTimer}) {
        loop_.StopTimer(id);
    }
    if (opener_.joinable()) {
        opener_.join(); // a network open ends within its time-out
    }
    // The worker ends before its owner and sink; a queued farewell still goes out.
    link_->Close();
    self_.reset();
}

void DeviceSession::SetPort(std::string port) {
    port_ = std::move(port);
}

SessionState DeviceSession::State() const {
    return {running_, loop_.IsTimerRunning(kLiveTimer), protocol_.deviceConnected, portOpen_};
}

void DeviceSession::Changed(const SessionState& before) {
    const SessionState now = State();
    if (now != before) {
        observer_.OnStateChanged(before, now);
    }
    Retell();
}

void DeviceSession::Retell() {
    const Holdings now = CurrentHoldings();
    if (toldOnce_ && now == told_) {
        return;
    }
    told_ = now;
    toldOnce_ = true;
    observer_.OnHoldingsChanged(now);
}

void DeviceSession::ForgetDevice() {
    holdings_.Forget();
}

// ---- the queue -------------------------------------------------------------

DeviceSession::Entry* DeviceSession::Bulk() {
    for (Entry& entry : queue_) {
        if (entry.which != Exchange::Live) {
            return &entry;
        }
    }
    return nullptr;
}

// The live command reply timer 3 was last started for.
DeviceSession::Entry* DeviceSession::NewestLive() {
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        if (it->which == Exchange::Live && it->sent) {
            return &*it;
        }
    }
    return nullptr;
}

DeviceSession::Entry* DeviceSession::OldestSent() {
    for (Entry& entry : queue_) {
        if (entry.sent) {
            return &entry;
        }
    }
    return nullptr;
}

DeviceSession::Entry* DeviceSession::OldestUnansweredLive() {
    for (Entry& entry : queue_) {
        if (entry.which == Exchange::Live && entry.sent) {
            return &entry;
        }
    }
    return nullptr;
}

DeviceSession::Entry DeviceSession::Remove(const Entry& entry) {
    const auto it = std::find_if(queue_.begin(), queue_.end(),
                                 [&entry](const Entry& e) { return &e == &entry; });
    if (it == queue_.end()) {
        return {}; // a front end's handler of the failure that ended it let go of it first
    }
    Entry taken = std::move(*it);
    queue_.erase(it);
    return taken;
}

std::size_t DeviceSession::QueuedLive() const {
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(), [](const Entry& e) {
        return e.which == Exchange::Live && !e.sent;
    }));
}

bool DeviceSession::LineFree() const {
    return std::none_of(queue_.begin(), queue_.end(), [](const Entry& e) { return e.sent; });
}

void DeviceSession::Finish(Entry entry, LiveOutcome outcome) {
    if (entry.offset) {
        outcome.offset = *entry.offset;
    }
    for (std::size_t i = 0; i < entry.done.size(); ++i) {
        outcome.own = i + 1 == entry.done.size();
        entry.done[i](outcome);
    }
}

// Ends, unanswered, the live commands on the line up to `upTo` (every one
// when null): the device may hold either value of each.
void DeviceSession::EndUnansweredLive(const Entry* upTo, LiveOutcome::Kind kind,
                                      const std::string& reply) {
    std::vector<Entry> ended;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->which != Exchange::Live || !it->sent) {
            ++it;
            continue;
        }
        const bool last = &*it == upTo;
        ended.push_back(std::move(*it));
        it = queue_.erase(it);
        if (last) {
            break;
        }
    }
    for (Entry& entry : ended) {
        if (entry.offset && entry.setsBlock) {
            holdings_.LiveSent(*entry.offset);
        }
        Finish(std::move(entry), {kind, reply});
    }
}

// The good reply to a live command: the device holds its byte.
void DeviceSession::Credit(Entry& entry) {
    LiveOutcome outcome;
    if (entry.offset) {
        outcome.before = block_[*entry.offset];
        if (entry.setsBlock) {
            block_[*entry.offset] = entry.byte;
        }
        holdings_.LiveConfirmed(*entry.offset, entry.byte);
    }
    Finish(Remove(entry), outcome);
}

// ---- opening ---------------------------------------------------------------

bool DeviceSession::Open() {
    if (running_ != Exchange::None) {
        return false;
    }
    OpenNow(Exchange::None);
    return true;
}

void DeviceSession::OpenNow(Exchange cause) {
    const SessionState before = State();
    // Replies to what was sent before can no longer be told apart.
    DropLive();
    if (opener_.joinable()) {
        opener_.join(); // ended: its result has been taken
    }
    // A link that opens by itself tells its result on the loop; the link
    // promises no result after its Close, which the destructor calls, and a
    // result that finds the session gone is dropped.
    running_ = Exchange::Open;
    const bool async = link_->OpenAsync(port_, *linkEnd_, *linkEnd_,
                                        [weak = std::weak_ptr(self_), cause](LinkOpenError result) {
                                            if (auto alive = weak.lock()) {
                                                DeviceSession& s = **alive;
                                                if (s.running_ == Exchange::Open) {
                                                    s.FinishOpen(result, cause, s.State());
                                                }
                                            }
                                        });
    if (async) {
        Changed(before);
        return;
    }
    running_ = Exchange::None;
    if (!link_->OpensSlowly(port_)) {
        linkEnd_->HoldProblems(true);
        const LinkOpenError result = link_->Open(port_, *linkEnd_, *linkEnd_);
        linkEnd_->HoldProblems(false);
        for (const LinkProblem& problem : linkEnd_->TakeHeld()) {
            observer_.OnLinkProblem(problem);
        }
        FinishOpen(result, cause, before);
        return;
    }
    running_ = Exchange::Open;
    Changed(before);
    try {
        opener_ = std::thread([this, weak = std::weak_ptr(self_), cause] {
            // The session waits for this thread before it lets go of the link.
            LinkOpenError result = link_->Open(port_, *linkEnd_, *linkEnd_);
            loop_.Post([weak, result = std::move(result), cause] {
                if (auto alive = weak.lock()) {
                    DeviceSession& s = **alive;
                    s.FinishOpen(result, cause, s.State());
                }
            });
        });
    } catch (const std::system_error& error) {
        const SessionState opening = State();
        running_ = Exchange::None;
        Changed(opening);
        ExchangeFailed failed{Exchange::Open, FailRow::WorkerFailed};
        failed.systemText = SystemErrorText(error.code().value());
        failed.cause = cause;
        observer_.OnExchangeFailed(failed);
    }
}

void DeviceSession::FinishOpen(const LinkOpenError& result, Exchange cause,
                               const SessionState& before) {
    if (running_ == Exchange::Open) {
        running_ = Exchange::None;
    }
    portOpen_ = result.ok() || !result.operation.empty();
    Changed(before);
    if (!portOpen_) {
        ExchangeFailed failed{Exchange::Open, FailRow::OpenFailed};
        failed.systemText = result.message;
        failed.openError = result;
        failed.cause = cause;
        observer_.OnExchangeFailed(failed);
        return;
    }
    // After a silent live reply the link is open again (the command that got
    // no reply is not repeated); a front end that judges at the reply's end
    // opens only to talk. The window starts the worker with its first exchange.
    if (cause == Exchange::Live || rule_->TalksOnly()) {
        if (!StartWorkerOrFail(Exchange::Open)) {
            return;
        }
    }
    observer_.OnExchangeDone({Exchange::Open, cause});
    Pump(); // changes made while the port opened
}

bool DeviceSession::StartWorkerOrFail(Exchange which) {
    if (link_->StartWorker()) {
        return true;
    }
    ExchangeFailed failed{which, FailRow::WorkerFailed};
    failed.systemText = link_->IsOpen() ? SystemErrorText(EAGAIN) : SystemErrorText(ENODEV);
    observer_.OnExchangeFailed(failed);
    return false;
}

bool DeviceSession::WriteOrFail(Exchange which, std::string_view text) {
    if (link_->WriteText(text)) {
        return true;
    }
    ExchangeFailed failed{which, FailRow::WriteFailed};
    failed.systemText = link_->IsOpen() ? SystemErrorText(EMSGSIZE) : SystemErrorText(ENODEV);
    observer_.OnExchangeFailed(failed);
    return false;
}
// ---- bulk exchanges --------------------------------------------------------

// A bulk exchange goes ahead of live changes still waiting for their turn;
// under a one-at-a-time rule it waits for the line to be free.
void DeviceSession::StartBulk(Exchange which, std::string command, int timerId,
                              std::optional<ParameterBlock> block, bool setsBlock) {
    const SessionState before = State();
    const auto at =
        std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) { return !e.sent; });
    Entry entry;
    entry.number = ++entryNo_;
    entry.which = which;
    entry.command = std::move(command);
    entry.timerId = timerId;
    entry.block = std::move(block);
    entry.setsBlock = setsBlock;
    Entry& queued = *queue_.insert(at, std::move(entry));
    running_ = which;
    if (!rule_->OneAtATime() || LineFree()) {
        SendEntry(queued);
    }
    Changed(before);
}

bool DeviceSession::SendEntry(Entry& entry) {
    const Exchange which = entry.which;
    if (which == Exchange::Live) {
        if (entry.offset && !entry.setsBlock) {
            holdings_.LiveSent(*entry.offset);
        }
    } else {
        protocol_.lastCommand = entry.command;
        // Read and write start afresh; a store keeps what the window assembled.
        if (which == Exchange::Read || which == Exchange::Write ||
            (which == Exchange::Store && rule_->TalksOnly())) {
            protocol_.replyText.clear();
            protocol_.replyComplete = false;
        }
    }
    heard_.clear();
    if (!WriteOrFail(which, entry.command)) {
        if (which == Exchange::Live) {
            Finish(Remove(entry), {LiveOutcome::Kind::NotSent});
        } else {
            Remove(entry);
            running_ = Exchange::None;
        }
        return false;
    }
    entry.sent = true;
    entry.sends = 1;
    Sent(entry);
    loop_.StartTimer(entry.timerId, rule_->PeriodMs(entry));
    if (which == Exchange::Live) {
        wroteLiveBefore_ = true;
        lastLiveWriteMs_ = loop_.NowMs();
    }
    return true;
}

bool DeviceSession::Read() {
    if (running_ != Exchange::None) {
        return false;
    }
    if (!StartWorkerOrFail(Exchange::Read)) {
        return true;
    }
    // A new exchange owes nothing to an earlier one: a count or a late reply
    // left by a forced disconnect must not fail this read.
    retryCount_ = 0;
    StartBulk(Exchange::Read, std::string(command::kRead), kReadTimer);
    return true;
}

bool DeviceSession::Write() {
    return Write(block_, false);
}

bool DeviceSession::Write(const ParameterBlock& block) {
    return Write(block, true);
}

bool DeviceSession::Write(const ParameterBlock& block, bool setsBlock) {
    if (running_ != Exchange::None) {
        return false;
    }
    if (!StartWorkerOrFail(Exchange::Write)) {
        return true;
    }
    retryCount_ = 0;
    StartBulk(Exchange::Write, WriteCommand(block), kBulkTimer, block, setsBlock);
    return true;
}

bool DeviceSession::Store() {
    if (running_ != Exchange::None) {
        return false;
    }
    if (rule_->TalksOnly() && !StartWorkerOrFail(Exchange::Store)) {
        return true;
    }
    StartBulk(Exchange::Store, std::string(command::kSave), kBulkTimer);
    return true;
}

bool DeviceSession::Disconnect() {
    if (running_ != Exchange::None) {
        return false;
    }
    // Every change is written at once; none waits out its pause past the goodbye.
    SendWaitingNow();
    StartBulk(Exchange::Close, std::string(command::kExit), kCloseTimer);
    return true;
}

bool DeviceSession::Close() {
    if (running_ != Exchange::None) {
        return false;
    }
    const SessionState before = State();
    DropLive();
    link_->Close();
    portOpen_ = false;
    protocol_.deviceConnected = false;
    ForgetDevice();
    Changed(before);
    return true;
}

void DeviceSession::ReplaceBlock(const ParameterBlock& block) {
    block_ = block;
    observer_.OnBlockReplaced(BlockSource::File);
    Retell();
}

void DeviceSession::Farewell() {
    // A change waiting out its pause would otherwise never reach the device.
    if (running_ != Exchange::Open) {
        SendWaitingNow();
    }
    DropLive();
    if (opener_.joinable()) {
        opener_.join(); // the link is the opening thread's until it is done
    }
    protocol_.lastCommand = command::kExit;
    if (protocol_.deviceConnected) {
        link_->WriteText(command::kExit); // no one is left to tell of a failure
    }
}

// ---- replies ---------------------------------------------------------------

void DeviceSession::OnBytes(std::string_view chunk) {
    for (const char c : chunk) {
        const auto byte = static_cast<std::uint8_t>(c);
        OnReplyChar(byte, protocol_);
        if (byte == '{') {
            heard_.assign(1, c);
        } else if (heard_.size() < kReplyTextLimit) {
            heard_ += c;
        }
        if (byte == '}') {
            const SessionState before = State();
            if (!AnswersAnEndedEntry(protocol_.replyText)) {
                OnReplyComplete();
            }
            if (rule_->OneAtATime()) {
                Pump();
            }
            Changed(before);
        }
    }
}

// A complete reply goes to the entry it answers: the bulk exchange first (a
// "{exit}" is the close's whatever live command waits), then the live
// commands on the line. The user waits for the wire, not for the next tick.
void DeviceSession::OnReplyComplete() {
    const std::string reply = protocol_.replyText;
    if (Entry* bulk = Bulk(); bulk != nullptr && bulk->sent) {
        const bool good = bulk->which == Exchange::Read    ? IsGoodReadReply(reply)
                          : bulk->which == Exchange::Close ? IsGoodCloseReply(reply)
                                                           : HeadsMatch(bulk->command, reply);
        if (good) {
            loop_.StopTimer(bulk->timerId);
            protocol_.replyComplete = false;
            switch (bulk->which) {
            case Exchange::Read:
                ReadGood(*bulk);
                break;
            case Exchange::Close:
                CloseGood();
                break;
            default:
                BulkGood(*bulk);
                break;
            }
            return;
        }
    }
    if (JudgeLive(reply)) {
        return;
    }
    rule_->Unmatched(*this, reply);
}

// The device answers in order: the oldest command on the line whose key the
// reply's head matches is answered, those before it got no reply of their
// own (the link keeps one unsent text, and a newer one replaces it). Reply
// timer 3 judges the newest command's key.
bool DeviceSession::JudgeLive(const std::string& reply) {
    bool taken = false;
    const auto match = std::find_if(queue_.begin(), queue_.end(), [&reply](const Entry& e) {
        return e.which == Exchange::Live && e.sent && HeadsMatch(e.key, reply);
    });
    std::string newestKey;
    if (const Entry* newest = NewestLive()) {
        newestKey = newest->key;
    }
    if (match != queue_.end()) {
        for (auto it = queue_.begin(); it != match; ++it) {
            if (it->which == Exchange::Live && it->sent) {
                EndUnansweredLive(&*it, LiveOutcome::Kind::NoReply, {});
                return JudgeLive(reply); // the queue moved under the iterators
            }
        }
        Credit(*match);
        taken = true;
    }
    if (loop_.IsTimerRunning(kLiveTimer) && !newestKey.empty() && HeadsMatch(newestKey, reply)) {
        loop_.StopTimer(kLiveTimer);
        protocol_.replyComplete = false;
        protocol_.replyText.clear();
        observer_.OnLiveReply({true, newestKey});
        taken = true;
    }
    return taken;
}

void DeviceSession::OnTimer(int id) {
    const SessionState before = State();
    if (id == kPacingTimer) {
        loop_.StopTimer(kPacingTimer);
        Pump();
        Changed(before);
        return;
    }
    Entry* entry = nullptr;
    if (id == kLiveTimer) {
        entry = NewestLive();
    } else if (Entry* bulk = Bulk(); bulk != nullptr && bulk->sent && bulk->timerId == id) {
        entry = bulk;
    }
    if (entry == nullptr) {
        loop_.StopTimer(id); // its entry has ended
    } else {
        rule_->Tick(*this, *entry);
    }
    if (rule_->OneAtATime()) {
        Pump();
    }
    Changed(before);
}

void DeviceSession::EndBulk(Exchange which, FailRow row, std::string reply) {
    if (Entry* bulk = Bulk()) {
        Remove(*bulk);
    }
    running_ = Exchange::None;
    ExchangeFailed failed{which, row};
    failed.reply = std::move(reply);
    observer_.OnExchangeFailed(failed);
}

void DeviceSession::Fail(Exchange which, FailRow row) {
    ExchangeFailed failed{which, row};
    failed.reply = heard_;
    observer_.OnExchangeFailed(failed);
}

void DeviceSession::ReadGood(Entry& entry) {
    Remove(entry);
    const bool atConnect = !protocol_.deviceConnected;
    running_ = Exchange::None;
    protocol_.deviceConnected = true;
    observer_.OnExchangeDone({Exchange::Read});
    DecodeReadReply(protocol_.replyText, block_);
    // The read replaces what the device is known to hold live; replies to
    // live commands sent before it say nothing newer.
    for (Entry& e : queue_) {
        if (e.which == Exchange::Live && e.sent) {
            e.offset.reset();
        }
    }
    holdings_.Read(block_, atConnect);
    observer_.OnBlockReplaced(BlockSource::Read);
}

void DeviceSession::BulkGood(Entry& entry) {
    Entry done = Remove(entry);
    running_ = Exchange::None;
    protocol_.deviceConnected = true;
    if (done.which == Exchange::Store) {
        holdings_.Stored();
    } else {
        if (done.setsBlock) {
            block_ = *done.block;
        }
        holdings_.Written(*done.block);
    }
    observer_.OnExchangeDone({done.which});
}

// The device said goodbye: a live command still unanswered will not be, and
// its timer goes with the connection instead of re-opening the port later.
void DeviceSession::CloseGood() {
    if (Entry* bulk = Bulk()) {
        Remove(*bulk);
    }
    running_ = Exchange::None;
    protocol_.deviceConnected = false;
    loop_.StopTimer(kLiveTimer);
    DropLive();
    ForgetDevice();
    observer_.OnExchangeDone({Exchange::Close});
}

void DeviceSession::Disconnected() {
    protocol_.deviceConnected = false;
    ForgetDevice();
}

void DeviceSession::OnPortLost() {
    if (running_ == Exchange::Open) {
        return; // news of the link being replaced by the open under way
    }
    const SessionState before = State();
    // Nothing can answer any more: no timer may go on to fail with boxes
    // beside the link's own.
    for (const int id : {kReadTimer, kBulkTimer, kLiveTimer, kCloseTimer}) {
        loop_.StopTimer(id);
    }
    if (Entry* bulk = Bulk()) {
        Remove(*bulk);
    }
    link_->Close();
    portOpen_ = false;
    running_ = Exchange::None;
    protocol_.deviceConnected = false;
    ForgetDevice();
    // What was sent on the line that went is answered there or never: a
    // reply owed to it must not pass for the answer to the next open's read.
    owed_.clear();
    observer_.OnLinkLost();
    // Nothing can be sent: what waits stays unconfirmed in the block.
    DropLive();
    Changed(before);
}

// ---- replies owed ----------------------------------------------------------

namespace {

// Whether `reply` is the good answer to `command`, by the rules its exchange
// judges with.
bool Answers(std::string_view command, std::string_view reply) {
    if (command == command::kRead) {
        return IsGoodReadReply(reply);
    }
    if (command == command::kExit) {
        return IsGoodCloseReply(reply);
    }
    return HeadsMatch(command, reply);
}

} // namespace

std::int64_t DeviceSession::Patience() const {
    // A reply later than this after its command would have failed its
    // exchange anyway: the command is taken as never answered.
    return static_cast<std::int64_t>(policy_.replyTimeoutMs) * (policy_.resends + 1);
}

void DeviceSession::Sent(const Entry& entry) {
    if (!rule_->TalksOnly()) {
        return; // the window sends nothing twice
    }
    // A command is not what its reply is told apart by beyond its head (a
    // bulk write's body would only take room).
    owed_.push_back({entry.command.substr(0, std::min<std::size_t>(entry.command.size(), 6)),
                     entry.number, loop_.NowMs()});
}

bool DeviceSession::AnswersAnEndedEntry(std::string_view reply) {
    const std::int64_t now = loop_.NowMs();
    while (!owed_.empty() && now - owed_.front().sentMs > Patience()) {
        owed_.pop_front();
    }
    const auto answered = std::find_if(owed_.begin(), owed_.end(), [reply](const Owed& owed) {
        return Answers(owed.head, reply);
    });
    if (answered == owed_.end()) {
        return false; // noise, a refusal, a reply too short: judged as it is
    }
    const std::uint64_t number = answered->entry;
    const bool ended = std::none_of(queue_.begin(), queue_.end(), [number](const Entry& e) {
        return e.number == number && e.sent;
    });
    // Sends before it got no reply of their own, and never will.
    owed_.erase(owed_.begin(), std::next(answered));
    return ended;
}

// The refusal answers the entry's oldest send; a later reply of the same
// head belongs to whatever was sent after it.
void DeviceSession::Answered(std::uint64_t entry) {
    const auto send = std::find_if(owed_.begin(), owed_.end(),
                                   [entry](const Owed& owed) { return owed.entry == entry; });
    if (send != owed_.end()) {
        owed_.erase(owed_.begin(), std::next(send));
    }
}

bool DeviceSession::OwesReplies() const {
    return !owed_.empty() && loop_.NowMs() - owed_.back().sentMs <= Patience();
}

std::int64_t DeviceSession::OwedUntilMs() const {
    return owed_.empty() ? 0 : owed_.back().sentMs + Patience();
}

// ---- live commands ---------------------------------------------------------

void DeviceSession::SendLive(Sender sender, std::string_view key, std::uint8_t value) {
    // Also while nothing is sent: the live reply is always judged against the last key.
    protocol_.lastCommand = key;
    if (policy_.liveNeedsConnection && !protocol_.deviceConnected) {
        Retell(); // the program's value changed all the same
        return;
    }
    Entry entry;
    entry.which = Exchange::Live;
    entry.command = LiveCommand(key, value);
    entry.key = std::string(key);
    entry.timerId = kLiveTimer;
    entry.timing = TimingOf(sender);
    if (const std::optional<FieldAt> at = FieldForKey(key)) {
        entry.offset = FieldOffset(at->field, at->index);
        entry.byte = ValueFromLive(at->field, value);
    }
    Enqueue(std::move(entry));
}

void DeviceSession::SendLive(Sender sender, std::size_t offset, std::uint8_t byte, LiveDone done) {
    const FieldAt at = FieldAtOffset(offset);
    const std::string key = LiveKey(at.field, at.index);
    protocol_.lastCommand = key;
    if (policy_.liveNeedsConnection && !protocol_.deviceConnected) {
        LiveOutcome outcome{LiveOutcome::Kind::NotSent};
        outcome.offset = offset;
        done(outcome);
        return;
    }
    Entry entry;
    entry.which = Exchange::Live;
    entry.command = LiveCommand(key, LiveValue(at.field, byte));
    entry.key = key;
    entry.timerId = kLiveTimer;
    entry.timing = TimingOf(sender);
    entry.offset = offset;
    entry.byte = byte;
    entry.setsBlock = true;
    entry.done.push_back(std::move(done));
    Enqueue(std::move(entry));
}

void DeviceSession::Enqueue(Entry entry) {
    entry.number = ++entryNo_;
    // One at a time, a parameter that changes again before its command went
    // out is sent once, with its newest value; the older change's request
    // hears the newer one's outcome.
    const auto waiting =
        !rule_->OneAtATime()
            ? queue_.end()
            : std::find_if(queue_.begin(), queue_.end(), [&entry](const Entry& e) {
                  return e.which == Exchange::Live && !e.sent &&
                         (entry.offset ? e.offset == entry.offset : e.key == entry.key);
              });
    const SessionState before = State();
    if (waiting != queue_.end()) {
        waiting->command = std::move(entry.command);
        waiting->byte = entry.byte;
        waiting->timing = entry.timing;
        for (LiveDone& done : entry.done) {
            waiting->done.push_back(std::move(done));
        }
    } else {
        queue_.push_back(std::move(entry));
    }
    Pump();
    Changed(before);
}

int DeviceSession::ResendUnconfirmed(Sender sender) {
    if (policy_.liveNeedsConnection && !protocol_.deviceConnected) {
        return 0;
    }
    const Holdings now = CurrentHoldings();
    int sent = 0;
    for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
        if (!now.unconfirmed[offset]) {
            continue;
        }
        const FieldAt at = FieldAtOffset(offset);
        SendLive(sender, LiveKey(at.field, at.index), LiveValue(at.field, block_[offset]));
        ++sent;
    }
    return sent;
}

void DeviceSession::DropLive() {
    loop_.StopTimer(kPacingTimer);
    if (NewestLive() != nullptr) {
        loop_.StopTimer(kLiveTimer);
    }
    std::vector<Entry> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->which == Exchange::Live) {
            dropped.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    for (Entry& entry : dropped) {
        if (entry.sent && entry.offset && entry.setsBlock) {
            holdings_.LiveSent(*entry.offset);
        }
        Finish(std::move(entry), {LiveOutcome::Kind::Dropped});
    }
}

void DeviceSession::DropWaiting() {
    loop_.StopTimer(kPacingTimer);
    std::vector<Entry> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->which == Exchange::Live && !it->sent) {
            dropped.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    for (Entry& entry : dropped) {
        Finish(std::move(entry), {LiveOutcome::Kind::NotSent});
    }
}

void DeviceSession::SendWaitingNow() {
    loop_.StopTimer(kPacingTimer);
    for (;;) {
        const auto next = std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) {
            return e.which == Exchange::Live && !e.sent;
        });
        if (next == queue_.end()) {
            return;
        }
        SendEntry(*next);
    }
}

// The link keeps only one unsent text and the device wants a gap between
// commands, so a command that comes sooner than its sender's pause after the
// previous one waits, in order, and goes out when the pacing timer fires;
// nothing ever sleeps. Under a one-at-a-time rule the next entry also waits
// for the answer to the one before.
void DeviceSession::Pump() {
    if (running_ == Exchange::Open) {
        return; // the opening thread has the link; the queue waits for it
    }
    for (;;) {
        const auto next =
            std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) { return !e.sent; });
        if (next == queue_.end()) {
            break;
        }
        if (rule_->OneAtATime() && !LineFree()) {
            return;
        }
        if (next->which != Exchange::Live) {
            SendEntry(*next);
            continue;
        }
        if (policy_.liveNeedsConnection && !protocol_.deviceConnected) {
            // A disconnect while commands waited: the block keeps the values
            // for the next bulk write; nothing goes to a closed link.
            DropWaiting();
            return;
        }
        const std::int64_t due = lastLiveWriteMs_ + next->timing.pauseMs;
        const std::int64_t now = loop_.NowMs();
        if (wroteLiveBefore_ && now < due) {
            loop_.StartTimer(kPacingTimer, std::max(static_cast<int>(due - now), 1));
            return;
        }
        SendEntry(*next);
    }
    loop_.StopTimer(kPacingTimer);
}

} // namespace melvaro
