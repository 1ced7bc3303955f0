#include "ctl/device_link.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "device/outside_text.h"
#include "device/protocol.h"
#include "link/link_error_text.h"
#include "ports/port_resolver.h"
#include "sets/link_texts.h"

namespace melvaro::ctl {
namespace {

// The links alive, for an interruption to reach them; and whether one came.
std::mutex gLinksMutex;
std::set<DeviceLink*> gLinks; // guarded by gLinksMutex
std::atomic<bool> gInterrupted{false};

std::string LabelOf(const std::string& port) {
    if (PortNumberFromName(port)) {
        // Shown as it is, a settings entry with control bytes included.
        return port + " (" + Escaped(ResolvePort(port)) + ")";
    }
    return port;
}

} // namespace

DeviceLink::DeviceLink(std::string port, std::chrono::milliseconds timeout)
    : port_(std::move(port)), label_(LabelOf(port_)), timeout_(timeout),
      session_(loop_, *this, SessionPolicy::CommandLine(static_cast<int>(timeout.count()))) {
    session_.SetPort(port_);
    std::lock_guard lock(gLinksMutex);
    gLinks.insert(this);
    if (gInterrupted.load()) {
        Interrupt();
    }
}

DeviceLink::~DeviceLink() {
    // A slow device answers a command sent twice twice, the second time after
    // its exchange has ended. The next program on the line would take that
    // reply for the answer to its own command; so it is waited for here, never
    // longer than it could still come in time. A device that never answered
    // owes nothing worth the wait.
    Drain();
    std::lock_guard lock(gLinksMutex);
    gLinks.erase(this);
}

void DeviceLink::Drain() {
    if (!answered_ || !session_.OwesReplies() || !linkError_.empty() || gInterrupted.load()) {
        return;
    }
    constexpr int kDrainTimer = 9; // not one of the session's
    const std::int64_t until = session_.OwedUntilMs();
    loop_.StartTimer(kDrainTimer,
                     static_cast<int>(std::max<std::int64_t>(until - loop_.NowMs(), 1)));
    loop_.RunUntil([&] {
        return !session_.OwesReplies() || loop_.NowMs() >= until || !linkError_.empty() ||
               interrupted_;
    });
    loop_.StopTimer(kDrainTimer);
}

void DeviceLink::InterruptAll() {
    std::lock_guard lock(gLinksMutex);
    gInterrupted.store(true);
    for (DeviceLink* link : gLinks) {
        link->Interrupt();
    }
}

bool DeviceLink::InterruptRequested() {
    return gInterrupted.load();
}

void DeviceLink::Interrupt() {
    // The session is the loop thread's: the request goes there.
    loop_.Post([this] {
        interrupted_ = true;
        session_.SendNoMore();
    });
}

bool DeviceLink::Open(std::string& error) {
    finished_ = false;
    result_ = {};
    session_.Open(); // a network port opens off this thread; the loop waits for it
    loop_.RunUntil([this] { return finished_; });
    if (!result_.ok) {
        error = result_.message;
        return false;
    }
    return true;
}

ExchangeResult DeviceLink::Await() {
    loop_.RunUntil([this] { return finished_ || !linkError_.empty(); });
    if (!finished_) {
        result_ = {false, {}, label_ + ": " + linkError_};
    }
    return result_;
}

ExchangeResult DeviceLink::Read() {
    finished_ = false;
    result_ = {};
    session_.Read();
    return Await();
}

ExchangeResult DeviceLink::Write(const ParameterBlock& block) {
    finished_ = false;
    result_ = {};
    session_.Block() = block;
    session_.Write();
    return Await();
}

ExchangeResult DeviceLink::Store() {
    finished_ = false;
    result_ = {};
    session_.Store();
    return Await();
}

ExchangeResult DeviceLink::Live(std::string_view key, std::uint8_t value) {
    finished_ = false;
    result_ = {};
    session_.SendLive(Sender::Remote, key, value);
    return Await();
}

void DeviceLink::OnExchangeDone(const ExchangeDone& done) {
    finished_ = true;
    answered_ = answered_ || done.which != Exchange::Open;
    // Open reports a port it could not set up and still succeeds; a command
    // line tool has no one to carry on for.
    result_.ok = linkError_.empty();
    if (!result_.ok) {
        result_.message = label_ + ": " + linkError_;
    }
}

void DeviceLink::OnLiveReply(const LiveReply& reply) {
    finished_ = true;
    answered_ = answered_ || reply.good;
    result_.ok = reply.good;
}

void DeviceLink::OnExchangeFailed(const ExchangeFailed& failed) {
    finished_ = true;
    result_.ok = false;
    result_.reply = failed.reply;
    const std::string waited = std::to_string(timeout_.count()) + " ms";
    switch (failed.row) {
    case FailRow::OpenFailed:
        result_.message = OpenFailureText(label_, failed.openError);
        return;
    case FailRow::WorkerFailed:
        result_.message = label_ + ": cannot start the link";
        return;
    case FailRow::WriteFailed:
        result_.message =
            label_ + ": " + (linkError_.empty() ? std::string("the port is gone") : linkError_);
        return;
    case FailRow::BadReply:
        result_.message = label_ + ": the device's reply was not understood: \"" +
                          PrintableReply(failed.reply) + "\" (waited " + waited + ", sent twice)";
        return;
    default:
        result_.message = label_ + ": no reply from the device (waited " + waited +
                          ", sent twice). Is it switched on and connected to this port?";
        return;
    }
}

void DeviceLink::OnLinkLost() {
    if (linkError_.empty()) {
        linkError_ = "the port is gone";
    }
}

void DeviceLink::OnLinkProblem(const LinkProblem& problem) {
    // A denied port is told by OpenFailureText.
    if (problem.LogOnly() || !linkError_.empty()) {
        return;
    }
    // The desktop program's box text, in one line: it reads better in a report.
    std::string line;
    for (char c : FormatLinkError(problem)) {
        line += c == '\n' ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    linkError_ = line;
}

} // namespace melvaro::ctl
