#include "app/device_connection.h"

#include <string>

#include "app/texts.h"
#include "device/protocol.h"

namespace melvaro {
namespace {
constexpr int kReadPeriodMs = 1000;
constexpr int kBulkPeriodMs = 1000;
constexpr int kClosePeriodMs = 100;
// Empty ticks each timer sits out before it gives up.
constexpr int kReadRetries = 3;
constexpr int kBulkBadReplies = 3;
constexpr int kBulkRetries = 5;
constexpr int kLiveRetries = 10;
constexpr int kCloseRetries = 3;
} // namespace

CDeviceConnection::CDeviceConnection(ConnectionHost& host, ProtocolState& protocol,
                                     ParameterBlock& block)
    : host_(host), protocol_(protocol), block_(block) {}

bool CDeviceConnection::OpenPortOrSay() {
    std::string reason;
    if (host_.OpenPort(comPortNumber, reason)) {
        return true;
    }
    std::string text(texts::kPortBusy);
    if (!reason.empty()) {
        text += '\n';
        text += reason;
    }
    host_.ErrorBox(text, texts::kTitleError);
    return false;
}

void CDeviceConnection::OnConnect() {
    if (!OpenPortOrSay()) {
        return;
    }
    const std::optional<int> mode = host_.AskLinkMode();
    if (!mode) {
        return; // the port stays open; nothing is sent
    }
    host_.StartWorker();
    // A new exchange owes nothing to an earlier one: a count or a late reply
    // left by a forced disconnect must not fail this read.
    retryCount = 0;
    protocol_.replyText.clear();
    protocol_.replyComplete = false;
    if (*mode == 0) {
        protocol_.lastCommand = command::kRead;
        host_.WriteText(protocol_.lastCommand);
        host_.SetTimer(kReadTimer, kReadPeriodMs);
    } else {
        protocol_.lastCommand = WriteCommand(block_);
        host_.WriteText(protocol_.lastCommand);
        host_.SetTimer(kBulkTimer, kBulkPeriodMs);
    }
    UpdateBusy();
}

void CDeviceConnection::OnDisconnect() {
    protocol_.lastCommand = command::kExit;
    host_.WriteText(protocol_.lastCommand);
    host_.SetTimer(kCloseTimer, kClosePeriodMs);
    UpdateBusy();
}

void CDeviceConnection::OnSaveToDevice() {
    protocol_.lastCommand = command::kSave;
    host_.WriteText(protocol_.lastCommand);
    host_.SetTimer(kBulkTimer, kBulkPeriodMs);
    UpdateBusy();
}

void CDeviceConnection::OnPortSettings() {
    if (const std::optional<int> index = host_.AskPortIndex(comPortNumber - 1);
        index && *index >= 0 && *index <= 8) {
        comPortNumber = *index + 1;
    }
}

bool CDeviceConnection::OnTimer(int timerId) {
    switch (timerId) {
    case kReadTimer:
        OnReadTimer();
        break;
    case kBulkTimer:
        OnBulkTimer();
        break;
    case kLiveTimer:
        OnLiveTimer();
        break;
    case kCloseTimer:
        OnCloseTimer();
        break;
    default:
        return false;
    }
    UpdateBusy();
    return true;
}

void CDeviceConnection::OnReplyComplete() {
    // The user waits for the wire, not for the next tick. Only a good reply is
    // taken here; the rest is judged by the tick exactly as before.
    if (host_.IsTimerRunning(kReadTimer) && IsGoodReadReply(protocol_.replyText)) {
        host_.KillTimer(kReadTimer);
        protocol_.replyComplete = false;
        ReadReplyGood();
    } else if (host_.IsTimerRunning(kBulkTimer) &&
               HeadsMatch(protocol_.lastCommand, protocol_.replyText)) {
        host_.KillTimer(kBulkTimer);
        protocol_.replyComplete = false;
        BulkReplyGood();
    } else if (host_.IsTimerRunning(kLiveTimer) &&
               HeadsMatch(protocol_.lastCommand, protocol_.replyText)) {
        host_.KillTimer(kLiveTimer);
        protocol_.replyComplete = false;
        LiveReplyGood();
    } else if (host_.IsTimerRunning(kCloseTimer) && IsGoodCloseReply(protocol_.replyText)) {
        host_.KillTimer(kCloseTimer);
        CloseReplyGood();
    }
    UpdateBusy();
}

void CDeviceConnection::OnPortLost() {
    // Nothing can answer any more: no timer may go on to fail with boxes
    // beside the link's own.
    for (const int id : {kReadTimer, kBulkTimer, kLiveTimer, kCloseTimer}) {
        if (host_.IsTimerRunning(id)) {
            host_.KillTimer(id);
        }
    }
    host_.ClosePort();
    protocol_.deviceConnected = false;
    host_.ShowPortOffline();
    host_.ShowMessage(texts::kClosed, false);
    UpdateBusy();
}

bool CDeviceConnection::ExchangePending() const {
    return host_.IsTimerRunning(kReadTimer) || host_.IsTimerRunning(kBulkTimer) ||
           host_.IsTimerRunning(kCloseTimer);
}

void CDeviceConnection::UpdateBusy() {
    const bool pending = ExchangePending();
    if (pending != busyShown_) {
        busyShown_ = pending;
        host_.ShowBusy(pending);
    }
}

void CDeviceConnection::Disconnected() {
    if (protocol_.deviceConnected) {
        protocol_.deviceConnected = false;
        host_.ShowPortOffline();
    }
}

void CDeviceConnection::Fail(std::string_view box, std::string_view message) {
    host_.ErrorBox(box, texts::kTitleError);
    host_.ShowMessage(message, false);
}

void CDeviceConnection::OnReadTimer() {
    if (protocol_.replyComplete) {
        host_.KillTimer(kReadTimer);
        protocol_.replyComplete = false;
        if (IsGoodReadReply(protocol_.replyText)) {
            ReadReplyGood();
        } else if (++retryCount <= kReadRetries) {
            host_.SetTimer(kReadTimer, kReadPeriodMs);
        } else {
            Fail(texts::kReadFailedBox, texts::kReadFailed);
            retryCount = 0;
        }
        return;
    }
    if (++retryCount <= kReadRetries) {
        return;
    }
    host_.KillTimer(kReadTimer);
    Fail(texts::kReadFailedBox, texts::kReadFailed);
    retryCount = 0;
}

void CDeviceConnection::OnBulkTimer() {
    if (protocol_.replyComplete) {
        host_.KillTimer(kBulkTimer);
        protocol_.replyComplete = false;
        if (HeadsMatch(protocol_.lastCommand, protocol_.replyText)) {
            BulkReplyGood();
        } else if (++retryCount <= kBulkBadReplies) {
            host_.SetTimer(kBulkTimer, kBulkPeriodMs);
        } else {
            Fail(texts::kWriteBadReplyBox, texts::kWriteFailed);
            retryCount = 0;
        }
        return;
    }
    if (++retryCount <= kBulkRetries) {
        return;
    }
    host_.KillTimer(kBulkTimer);
    Fail(texts::kWriteFailed, texts::kWriteFailed);
    protocol_.replyText.clear();
    retryCount = 0;
}

void CDeviceConnection::OnLiveTimer() {
    if (protocol_.replyComplete) {
        host_.KillTimer(kLiveTimer);
        protocol_.replyComplete = false;
        if (HeadsMatch(protocol_.lastCommand, protocol_.replyText)) {
            LiveReplyGood();
        } else {
            Fail(texts::kLiveBadBox, texts::kLiveBad);
            protocol_.replyText.clear();
        }
        return;
    }
    if (++retryCount <= kLiveRetries) {
        return;
    }
    host_.KillTimer(kLiveTimer);
    Fail(texts::kLiveBadBox, texts::kLiveBad);
    // The device stopped answering: open the link afresh; the command is not repeated.
    if (OpenPortOrSay()) {
        host_.StartWorker();
    }
    protocol_.replyText.clear();
    retryCount = 0;
}

void CDeviceConnection::OnCloseTimer() {
    host_.KillTimer(kCloseTimer);
    if (IsGoodCloseReply(protocol_.replyText)) {
        CloseReplyGood();
        return;
    }
    if (++retryCount <= kCloseRetries) {
        host_.SetTimer(kCloseTimer, kClosePeriodMs);
        Disconnected();
        return;
    }
    host_.ErrorBox(texts::kCloseFailedBox, texts::kTitleError);
    host_.ErrorBox(texts::kForcedBox, texts::kTitleError);
    host_.ShowMessage(texts::kForced, false);
    Disconnected();
}

void CDeviceConnection::ReadReplyGood() {
    protocol_.deviceConnected = true;
    host_.ShowPortOnline(comPortNumber);
    host_.ShowMessage(texts::kReadOk, true);
    DecodeReadReply(protocol_.replyText, block_);
    host_.RefreshPanel();
}

void CDeviceConnection::BulkReplyGood() {
    protocol_.deviceConnected = true;
    host_.ShowPortOnline(comPortNumber);
    host_.ShowMessage(texts::kWriteOk, true);
}

void CDeviceConnection::LiveReplyGood() {
    host_.ShowMessage(texts::kLiveOk, true);
    protocol_.replyText.clear();
}

void CDeviceConnection::CloseReplyGood() {
    host_.ShowPortOffline();
    host_.ShowMessage(texts::kClosed, false);
    protocol_.deviceConnected = false;
}

} // namespace melvaro
