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

    void ShowError(const std::string& text, const std::string& title) override {
        Problem({text, title, true});
    }
    void Log(const std::string& line) override { Problem({line, {}, false}); }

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

DeviceSession::DeviceSession(SessionLoop& loop, SessionObserver& observer, SessionPolicy policy,
                             std::unique_ptr<SessionLink> link)
    : loop_(loop), observer_(observer), policy_(policy), link_(std::move(link)),
      self_(std::make_shared<DeviceSession*>(this)) {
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
    inFlight_.clear();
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
    DropLive();
    // Replies to what was sent before can no longer be told apart.
    inFlight_.clear();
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
    if (cause == Exchange::Live || policy_.judging == SessionPolicy::Judging::AtReplyEnd) {
        if (!StartWorkerOrFail(Exchange::Open)) {
            return;
        }
    }
    observer_.OnExchangeDone({Exchange::Open, cause});
    PumpLive(); // changes made while the port opened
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

void DeviceSession::StartBulk(Exchange which, std::string command, int timerId) {
    const SessionState before = State();
    protocol_.lastCommand = std::move(command);
    heard_.clear();
    bulkCommand_ = protocol_.lastCommand;
    awaited_ = protocol_.lastCommand;
    sends_ = 1;
    lastComplete_.clear();
    if (WriteOrFail(which, protocol_.lastCommand)) {
        Sent(protocol_.lastCommand, false);
        running_ = which;
        const int period = policy_.judging == SessionPolicy::Judging::TimerTable
                               ? ReplyTimer(timerId).periodMs
                               : policy_.replyTimeoutMs;
        loop_.StartTimer(timerId, period);
    }
    Changed(before);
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
    protocol_.replyText.clear();
    protocol_.replyComplete = false;
    StartBulk(Exchange::Read, std::string(command::kRead), kReadTimer);
    return true;
}

bool DeviceSession::Write() {
    if (running_ != Exchange::None) {
        return false;
    }
    if (!StartWorkerOrFail(Exchange::Write)) {
        return true;
    }
    retryCount_ = 0;
    protocol_.replyText.clear();
    protocol_.replyComplete = false;
    written_ = block_;
    StartBulk(Exchange::Write, WriteCommand(block_), kBulkTimer);
    return true;
}

bool DeviceSession::Store() {
    if (running_ != Exchange::None) {
        return false;
    }
    if (policy_.judging == SessionPolicy::Judging::AtReplyEnd) {
        if (!StartWorkerOrFail(Exchange::Store)) {
            return true;
        }
        protocol_.replyText.clear();
        protocol_.replyComplete = false;
    }
    StartBulk(Exchange::Store, std::string(command::kSave), kBulkTimer);
    return true;
}

bool DeviceSession::Disconnect() {
    if (running_ != Exchange::None) {
        return false;
    }
    StartBulk(Exchange::Close, std::string(command::kExit), kCloseTimer);
    return true;
}

bool DeviceSession::Close() {
    if (running_ != Exchange::None) {
        return false;
    }
    const SessionState before = State();
    loop_.StopTimer(kLiveTimer);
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
    // Commands still waiting for their turn would reach a device that is told
    // the program ends; the block keeps their values.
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
            TakeLiveReply(protocol_.replyText);
            if (!AnswersAnEarlierExchange(protocol_.replyText)) {
                OnReplyComplete();
            }
            Changed(before);
        }
    }
}

Exchange DeviceSession::ExchangeOfTimer(int id) const {
    switch (id) {
    case kReadTimer:
        return Exchange::Read;
    case kBulkTimer:
        return running_ == Exchange::Store ? Exchange::Store : Exchange::Write;
    case kLiveTimer:
        return Exchange::Live;
    case kCloseTimer:
        return Exchange::Close;
    default:
        return Exchange::None;
    }
}

void DeviceSession::OnReplyComplete() {
    const std::string& reply = protocol_.replyText;
    if (policy_.judging == SessionPolicy::Judging::AtReplyEnd) {
        for (const int id : {kReadTimer, kBulkTimer, kLiveTimer, kCloseTimer}) {
            if (!loop_.IsTimerRunning(id)) {
                continue;
            }
            const bool good = id == kReadTimer    ? IsGoodReadReply(reply)
                              : id == kCloseTimer ? IsGoodCloseReply(reply)
                                                  : HeadsMatch(protocol_.lastCommand, reply);
            if (!good) {
                // Noise, or a "}" among a read reply's bytes: the good reply
                // may still follow.
                lastComplete_ = reply;
                return;
            }
            loop_.StopTimer(id);
            protocol_.replyComplete = false;
            switch (id) {
            case kReadTimer:
                ReadGood();
                break;
            case kBulkTimer:
                BulkGood();
                break;
            case kLiveTimer:
                LiveGood();
                break;
            default:
                CloseGood();
                break;
            }
            return;
        }
        return;
    }
    // The user waits for the wire, not for the next tick. Only a good reply is
    // taken here; the rest is judged by the tick exactly as before.
    if (loop_.IsTimerRunning(kReadTimer) && IsGoodReadReply(reply)) {
        loop_.StopTimer(kReadTimer);
        protocol_.replyComplete = false;
        ReadGood();
    } else if (loop_.IsTimerRunning(kBulkTimer) && HeadsMatch(protocol_.lastCommand, reply)) {
        loop_.StopTimer(kBulkTimer);
        protocol_.replyComplete = false;
        BulkGood();
    } else if (loop_.IsTimerRunning(kLiveTimer) && HeadsMatch(protocol_.lastCommand, reply)) {
        loop_.StopTimer(kLiveTimer);
        protocol_.replyComplete = false;
        LiveGood();
    } else if (loop_.IsTimerRunning(kCloseTimer) && IsGoodCloseReply(reply)) {
        loop_.StopTimer(kCloseTimer);
        CloseGood();
    }
}

void DeviceSession::OnTimer(int id) {
    const SessionState before = State();
    if (id == kPacingTimer) {
        loop_.StopTimer(kPacingTimer);
        PumpLive();
    } else if (policy_.judging == SessionPolicy::Judging::AtReplyEnd) {
        OnPatientTick(id);
    } else {
        switch (id) {
        case kReadTimer:
            OnReadTick();
            break;
        case kBulkTimer:
            OnBulkTick();
            break;
        case kLiveTimer:
            OnLiveTick();
            break;
        case kCloseTimer:
            OnCloseTick();
            break;
        default:
            break;
        }
    }
    Changed(before);
}

void DeviceSession::OnPatientTick(int id) {
    const Exchange which = ExchangeOfTimer(id);
    if (which == Exchange::None || !loop_.IsTimerRunning(id)) {
        return;
    }
    if (sends_ <= policy_.resends) {
        ++sends_;
        protocol_.replyText.clear();
        protocol_.replyComplete = false;
        if (!WriteOrFail(which, awaited_)) {
            loop_.StopTimer(id);
            if (which != Exchange::Live) {
                running_ = Exchange::None;
            }
            return;
        }
        Sent(awaited_, true);
        loop_.StartTimer(id, policy_.replyTimeoutMs);
        return;
    }
    loop_.StopTimer(id);
    if (which != Exchange::Live) {
        running_ = Exchange::None;
    } else {
        inFlight_.clear(); // unanswered: the device may hold either value
    }
    ExchangeFailed failed{which, lastComplete_.empty() ? FailRow::NoReply : FailRow::BadReply};
    failed.reply = lastComplete_;
    observer_.OnExchangeFailed(failed);
}

void DeviceSession::Fail(Exchange which, FailRow row) {
    ExchangeFailed failed{which, row};
    failed.reply = heard_;
    observer_.OnExchangeFailed(failed);
}

void DeviceSession::OnReadTick() {
    const ReplyTimerRow& row = ReplyTimer(kReadTimer);
    if (protocol_.replyComplete) {
        loop_.StopTimer(kReadTimer);
        protocol_.replyComplete = false;
        if (IsGoodReadReply(protocol_.replyText)) {
            ReadGood();
        } else if (++retryCount_ <= row.badRetries) {
            loop_.StartTimer(kReadTimer, row.periodMs);
        } else {
            running_ = Exchange::None;
            Fail(Exchange::Read, FailRow::BadReply);
            retryCount_ = 0;
        }
        return;
    }
    if (++retryCount_ <= row.silentRetries) {
        return;
    }
    loop_.StopTimer(kReadTimer);
    running_ = Exchange::None;
    Fail(Exchange::Read, FailRow::NoReply);
    retryCount_ = 0;
}

void DeviceSession::OnBulkTick() {
    const ReplyTimerRow& row = ReplyTimer(kBulkTimer);
    const Exchange which = ExchangeOfTimer(kBulkTimer);
    if (protocol_.replyComplete) {
        loop_.StopTimer(kBulkTimer);
        protocol_.replyComplete = false;
        if (HeadsMatch(protocol_.lastCommand, protocol_.replyText)) {
            BulkGood();
        } else if (++retryCount_ <= row.badRetries) {
            loop_.StartTimer(kBulkTimer, row.periodMs);
        } else {
            running_ = Exchange::None;
            Fail(which, FailRow::BadReply);
            retryCount_ = 0;
        }
        return;
    }
    if (++retryCount_ <= row.silentRetries) {
        return;
    }
    loop_.StopTimer(kBulkTimer);
    running_ = Exchange::None;
    Fail(which, FailRow::NoReply);
    protocol_.replyText.clear();
    retryCount_ = 0;
}

void DeviceSession::OnLiveTick() {
    if (protocol_.replyComplete) {
        loop_.StopTimer(kLiveTimer);
        protocol_.replyComplete = false;
        if (HeadsMatch(protocol_.lastCommand, protocol_.replyText)) {
            LiveGood();
        } else {
            observer_.OnLiveReply({false, protocol_.lastCommand, heard_});
            protocol_.replyText.clear();
        }
        return;
    }
    if (++retryCount_ <= ReplyTimer(kLiveTimer).silentRetries) {
        return;
    }
    loop_.StopTimer(kLiveTimer);
    inFlight_.clear(); // unanswered: the device may hold either value
    Fail(Exchange::Live, FailRow::NoReply);
    // The device stopped answering: open the link afresh; the command is not repeated.
    OpenNow(Exchange::Live);
    protocol_.replyText.clear();
    retryCount_ = 0;
}

void DeviceSession::OnCloseTick() {
    const ReplyTimerRow& row = ReplyTimer(kCloseTimer);
    loop_.StopTimer(kCloseTimer);
    if (IsGoodCloseReply(protocol_.replyText)) {
        CloseGood();
        return;
    }
    if (++retryCount_ <= row.silentRetries) {
        loop_.StartTimer(kCloseTimer, row.periodMs);
        Disconnected();
        return;
    }
    running_ = Exchange::None;
    Fail(Exchange::Close, FailRow::Forced);
    Disconnected();
}

void DeviceSession::ReadGood() {
    const bool atConnect = !protocol_.deviceConnected;
    running_ = Exchange::None;
    protocol_.deviceConnected = true;
    observer_.OnExchangeDone({Exchange::Read});
    DecodeReadReply(protocol_.replyText, block_);
    // The read replaces what the device is known to hold live; replies to
    // live commands sent before it say nothing newer.
    inFlight_.clear();
    holdings_.Read(block_, atConnect);
    observer_.OnBlockReplaced(BlockSource::Read);
}

void DeviceSession::BulkGood() {
    const Exchange which = ExchangeOfTimer(kBulkTimer);
    running_ = Exchange::None;
    protocol_.deviceConnected = true;
    if (which == Exchange::Store) {
        holdings_.Stored();
    } else {
        holdings_.Written(written_);
    }
    observer_.OnExchangeDone({which});
}

void DeviceSession::LiveGood() {
    observer_.OnLiveReply({true, protocol_.lastCommand});
    protocol_.replyText.clear();
}

void DeviceSession::CloseGood() {
    running_ = Exchange::None;
    protocol_.deviceConnected = false;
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
    DropLive();
    link_->Close();
    portOpen_ = false;
    running_ = Exchange::None;
    protocol_.deviceConnected = false;
    ForgetDevice();
    observer_.OnLinkLost();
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

void DeviceSession::Sent(std::string_view command, bool again) {
    if (policy_.judging != SessionPolicy::Judging::AtReplyEnd) {
        return;
    }
    if (!again) {
        ++exchangeNo_;
    }
    // A command is not what its reply is told apart by beyond its head (a
    // bulk write's body would only take room).
    owed_.push_back({std::string(command.substr(0, std::min<std::size_t>(command.size(), 6))),
                     exchangeNo_, loop_.NowMs()});
}

bool DeviceSession::AnswersAnEarlierExchange(std::string_view reply) {
    if (policy_.judging != SessionPolicy::Judging::AtReplyEnd) {
        return false;
    }
    // A reply later than this after its command would have failed its
    // exchange anyway: the command is taken as never answered.
    const std::int64_t patience =
        static_cast<std::int64_t>(policy_.replyTimeoutMs) * (policy_.resends + 1);
    const std::int64_t now = loop_.NowMs();
    while (!owed_.empty() && now - owed_.front().sentMs > patience) {
        owed_.pop_front();
    }
    const auto answered = std::find_if(owed_.begin(), owed_.end(), [reply](const Owed& owed) {
        return Answers(owed.command, reply);
    });
    if (answered == owed_.end()) {
        return false; // noise, a refusal, a reply too short: judged as it is
    }
    const bool earlier = answered->exchange != exchangeNo_ ||
                         (running_ == Exchange::None && !loop_.IsTimerRunning(kLiveTimer));
    // Commands before it got no reply of their own, and never will.
    owed_.erase(owed_.begin(), std::next(answered));
    return earlier;
}

bool DeviceSession::OwesReplies() const {
    const std::int64_t patience =
        static_cast<std::int64_t>(policy_.replyTimeoutMs) * (policy_.resends + 1);
    return !owed_.empty() && loop_.NowMs() - owed_.back().sentMs <= patience;
}

std::int64_t DeviceSession::OwedUntilMs() const {
    const std::int64_t patience =
        static_cast<std::int64_t>(policy_.replyTimeoutMs) * (policy_.resends + 1);
    return owed_.empty() ? 0 : owed_.back().sentMs + patience;
}

// ---- live commands ---------------------------------------------------------

void DeviceSession::SendLive(Sender sender, std::string_view key, std::uint8_t value) {
    // Also while nothing is sent: the live reply is always judged against the last key.
    protocol_.lastCommand = key;
    if (policy_.liveNeedsConnection && !protocol_.deviceConnected) {
        Retell(); // the program's value changed all the same
        return;
    }
    Pending command{LiveCommand(key, value), TimingOf(sender), std::string(key), std::nullopt, 0};
    if (const std::optional<FieldAt> at = FieldForKey(key)) {
        command.offset = FieldOffset(at->field, at->index);
        command.value = ValueFromLive(at->field, value);
    }
    queue_.push_back(std::move(command));
    const SessionState before = State();
    PumpLive();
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

void DeviceSession::TakeLiveReply(std::string_view reply) {
    if (inFlight_.empty()) {
        return;
    }
    // A good reply to the bulk exchange under way is not a live command's.
    switch (running_) {
    case Exchange::Read:
        if (IsGoodReadReply(reply)) {
            return;
        }
        break;
    case Exchange::Close:
        if (IsGoodCloseReply(reply)) {
            return;
        }
        break;
    case Exchange::Write:
    case Exchange::Store:
        if (HeadsMatch(bulkCommand_, reply)) {
            return;
        }
        break;
    default:
        break;
    }
    const auto answered =
        std::find_if(inFlight_.begin(), inFlight_.end(),
                     [reply](const Pending& p) { return HeadsMatch(p.key, reply); });
    if (answered == inFlight_.end()) {
        // A refusal or a garbled reply answers the oldest command; the device
        // may or may not hold its value.
        inFlight_.pop_front();
        return;
    }
    // Commands before it got no reply of their own (the link keeps one unsent
    // text, and a newer one replaces it): they stay unknown.
    if (answered->offset) {
        holdings_.LiveConfirmed(*answered->offset, answered->value);
    }
    inFlight_.erase(inFlight_.begin(), std::next(answered));
}

void DeviceSession::DropLive() {
    queue_.clear();
    loop_.StopTimer(kPacingTimer);
}

void DeviceSession::WriteLive(const Pending& command) {
    if (policy_.judging == SessionPolicy::Judging::AtReplyEnd) {
        protocol_.replyText.clear();
        protocol_.replyComplete = false;
        awaited_ = command.text;
        sends_ = 1;
        lastComplete_.clear();
    }
    if (command.offset) {
        holdings_.LiveSent(*command.offset);
    }
    heard_.clear();
    if (!WriteOrFail(Exchange::Live, command.text)) {
        return;
    }
    Sent(command.text, false);
    inFlight_.push_back(command);
    loop_.StartTimer(kLiveTimer, policy_.judging == SessionPolicy::Judging::TimerTable
                                     ? command.timing.replyTimerMs
                                     : policy_.replyTimeoutMs);
    wroteLiveBefore_ = true;
    lastLiveWriteMs_ = loop_.NowMs();
}

// The link keeps only one unsent text and the device wants a gap between
// commands, so a command that comes sooner than its sender's pause after the
// previous one waits, in order, and goes out when the pacing timer fires;
// nothing ever sleeps.
void DeviceSession::PumpLive() {
    if (running_ == Exchange::Open) {
        return; // the opening thread has the link; the queue waits for it
    }
    while (!queue_.empty()) {
        if (policy_.liveNeedsConnection && !protocol_.deviceConnected) {
            // A disconnect while commands waited: the block keeps the values
            // for the next bulk write; nothing goes to a closed link.
            DropLive();
            return;
        }
        const Pending& next = queue_.front();
        const std::int64_t due = lastLiveWriteMs_ + next.timing.pauseMs;
        const std::int64_t now = loop_.NowMs();
        if (wroteLiveBefore_ && now < due) {
            loop_.StartTimer(kPacingTimer, std::max(static_cast<int>(due - now), 1));
            return;
        }
        const Pending command = std::move(queue_.front());
        queue_.pop_front();
        WriteLive(command);
    }
    loop_.StopTimer(kPacingTimer);
}

} // namespace melvaro
