#include "app/device_connection.h"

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

void CDeviceConnection::OnConnect() {
    if (!host_.OpenPort(comPortNumber)) {
        host_.ErrorBox(texts::kPortBusy, texts::kTitleError);
        return;
    }
    const std::optional<int> mode = host_.AskLinkMode();
    if (!mode) {
        return; // the port stays open; nothing is sent
    }
    host_.StartWorker();
    if (*mode == 0) {
        protocol_.lastCommand = command::kRead;
        host_.WriteText(protocol_.lastCommand);
        host_.SetTimer(kReadTimer, kReadPeriodMs);
    } else {
        protocol_.lastCommand = WriteCommand(block_);
        host_.WriteText(protocol_.lastCommand);
        host_.SetTimer(kBulkTimer, kBulkPeriodMs);
    }
}

void CDeviceConnection::OnDisconnect() {
    protocol_.lastCommand = command::kExit;
    host_.WriteText(protocol_.lastCommand);
    host_.SetTimer(kCloseTimer, kClosePeriodMs);
}

void CDeviceConnection::OnSaveToDevice() {
    protocol_.lastCommand = command::kSave;
    host_.WriteText(protocol_.lastCommand);
    host_.SetTimer(kBulkTimer, kBulkPeriodMs);
}

void CDeviceConnection::OnPortSettings() {
    if (const std::optional<int> index = host_.AskPortIndex(comPortNumber - 1);
        index && *index >= 0 && *index <= 8) {
        comPortNumber = *index + 1;
    }
}

bool CDeviceConnection::OnTimer(int timerId) {
    switch (timerId) {
    case kReadTimer: OnReadTimer(); return true;
    case kBulkTimer: OnBulkTimer(); return true;
    case kLiveTimer: OnLiveTimer(); return true;
    case kCloseTimer: OnCloseTimer(); return true;
    default: return false;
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
            protocol_.deviceConnected = true;
            host_.ShowPortOnline(comPortNumber);
            host_.ShowMessage(texts::kReadOk, true);
            DecodeReadReply(protocol_.replyText, block_);
            host_.RefreshPanel();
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
            protocol_.deviceConnected = true;
            host_.ShowPortOnline(comPortNumber);
            host_.ShowMessage(texts::kWriteOk, true);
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
            host_.ShowMessage(texts::kLiveOk, true);
        } else {
            Fail(texts::kLiveBadBox, texts::kLiveBad);
        }
        protocol_.replyText.clear();
        return;
    }
    if (++retryCount <= kLiveRetries) {
        return;
    }
    host_.KillTimer(kLiveTimer);
    Fail(texts::kLiveBadBox, texts::kLiveBad);
    // The device stopped answering: open the link afresh; the command is not repeated.
    if (host_.OpenPort(comPortNumber)) {
        host_.StartWorker();
    } else {
        host_.ErrorBox(texts::kPortBusy, texts::kTitleError);
    }
    protocol_.replyText.clear();
    retryCount = 0;
}

void CDeviceConnection::OnCloseTimer() {
    host_.KillTimer(kCloseTimer);
    if (IsGoodCloseReply(protocol_.replyText)) {
        host_.ShowPortOffline();
        host_.ShowMessage(texts::kClosed, false);
        protocol_.deviceConnected = false;
        return;
    }
    if (++retryCount <= kCloseRetries) {
        host_.SetTimer(kCloseTimer, kClosePeriodMs);
        protocol_.deviceConnected = false;
        return;
    }
    host_.ErrorBox(texts::kCloseFailedBox, texts::kTitleError);
    host_.ErrorBox(texts::kForcedBox, texts::kTitleError);
    host_.ShowMessage(texts::kForced, false);
    protocol_.deviceConnected = false;
}

} // namespace melvaro
