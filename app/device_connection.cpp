#include "app/device_connection.h"

#include <string>
#include <utility>

#include "app/port_open_reason.h"
#include "app/reply_fault.h"
#include "app/texts.h"
#include "device/range_report.h"
#include "link/link_error_text.h"
#include "link/link_open_error.h"
#include "ports/port_resolver.h"

namespace melvaro {

CDeviceConnection::CDeviceConnection(ConnectionHost& host, SessionLoop& loop,
                                     std::unique_ptr<SessionLink> link)
    : host_(host), session_(loop, *this, SessionPolicy::Window(), std::move(link)) {}

void CDeviceConnection::OnConnect() {
    session_.SetPort(PortName(comPortNumber));
    connecting_ = true;
    if (!session_.Open()) {
        connecting_ = false;
    }
}

void CDeviceConnection::OnDisconnect() {
    if (MayLeave([this] { session_.Disconnect(); })) {
        session_.Disconnect();
    }
}

bool CDeviceConnection::MayLeave(std::function<void()> goOn) {
    if (!session_.Connected()) {
        return true;
    }
    const int unstored = session_.CurrentHoldings().Unstored();
    if (unstored == 0) {
        return true;
    }
    switch (host_.AskStoreBeforeLeaving(unstored)) {
    case ConnectionHost::LeaveAnswer::Leave:
        return true;
    case ConnectionHost::LeaveAnswer::Stay:
        return false;
    case ConnectionHost::LeaveAnswer::StoreFirst:
        // A failed store ends nothing: its box says why, and the user decides again.
        if (session_.Store()) {
            afterStore_ = std::move(goOn);
        }
        return false;
    }
    return false;
}

void CDeviceConnection::OnResendUnconfirmed() {
    session_.ResendUnconfirmed(Sender::MainPanel);
}

void CDeviceConnection::OnSaveToDevice() {
    session_.Store();
}

void CDeviceConnection::OnPortSettings() {
    if (const std::optional<int> index = host_.AskPortIndex(comPortNumber - 1);
        index && *index >= 0 && *index <= 8) {
        comPortNumber = *index + 1;
    }
}

void CDeviceConnection::Fail(std::string_view box, std::string_view message) {
    host_.ErrorBox(box, texts::kTitleError);
    host_.ShowMessage(message, false);
}

void CDeviceConnection::OnExchangeDone(const ExchangeDone& done) {
    switch (done.which) {
    case Exchange::Open: {
        if (!connecting_) {
            return; // re-opened after a silent live reply: nothing to ask
        }
        connecting_ = false;
        const std::optional<int> mode = host_.AskLinkMode();
        if (!mode) {
            session_.Close(); // nothing was sent; the port is not kept from others
            return;
        }
        if (*mode == 0) {
            session_.Read();
        } else {
            session_.Write();
        }
        return;
    }
    case Exchange::Read:
        host_.ShowPortOnline(comPortNumber);
        host_.ShowMessage(texts::kReadOk, true);
        return;
    case Exchange::Write:
        host_.ShowPortOnline(comPortNumber);
        host_.ShowMessage(texts::kWriteOk, true);
        return;
    case Exchange::Store:
        host_.ShowPortOnline(comPortNumber);
        host_.ShowMessage(texts::kWriteOk, true);
        if (auto goOn = std::exchange(afterStore_, {})) {
            goOn();
        }
        return;
    case Exchange::Close:
        session_.Close();
        host_.ShowPortOffline();
        host_.ShowMessage(texts::kClosed, false);
        return;
    default:
        return;
    }
}

void CDeviceConnection::OnExchangeFailed(const ExchangeFailed& failed) {
    if (failed.which == Exchange::Store) {
        afterStore_ = {};
    }
    if (failed.which == Exchange::Open) {
        connecting_ = false;
        std::string text(texts::kPortBusy);
        const std::string reason = failed.row == FailRow::OpenFailed
                                       ? PortOpenReason(comPortNumber, failed.openError)
                                       : failed.systemText;
        if (!reason.empty()) {
            text += '\n';
            text += reason;
        }
        host_.ErrorBox(text, texts::kTitleError);
        return;
    }
    // Not connected after it (a connect that failed, a disconnect that was
    // forced): the port is let go, so no other program is locked out of it
    // while the strip says it is not open. The next connect opens it again.
    if (failed.which == Exchange::Close ||
        (failed.which != Exchange::Live && !session_.Connected())) {
        session_.Close();
    }
    // A command the link would not take or a worker that would not start:
    // the exchange's own failure, with the system's words under it. A reply
    // that did not do: what the device said (or that it said nothing).
    const bool linkFault =
        failed.row == FailRow::WriteFailed || failed.row == FailRow::WorkerFailed;
    const auto withReason = [&](std::string_view box) {
        std::string text(box);
        if (linkFault && !failed.systemText.empty()) {
            text += '\n';
            text += failed.systemText;
        } else if (!linkFault) {
            text += '\n';
            text += ReplyFault(session_.Protocol().lastCommand, failed.reply);
        }
        return text;
    };
    switch (failed.which) {
    case Exchange::Read:
        Fail(withReason(texts::kReadFailedBox), texts::kReadFailed);
        return;
    case Exchange::Write:
    case Exchange::Store:
        Fail(withReason(failed.row == FailRow::BadReply ? texts::kWriteBadReplyBox
                                                        : texts::kWriteFailed),
             texts::kWriteFailed);
        return;
    case Exchange::Live:
        Fail(withReason(texts::kLiveBadBox), texts::kLiveBad);
        return;
    case Exchange::Close:
        if (linkFault) {
            Fail(withReason(texts::kCloseFailedBox), texts::kForced);
            return;
        }
        host_.ErrorBox(withReason(texts::kCloseFailedBox), texts::kTitleError);
        host_.ErrorBox(texts::kForcedBox, texts::kTitleError);
        host_.ShowMessage(texts::kForced, false);
        return;
    default:
        return;
    }
}

void CDeviceConnection::OnLiveReply(const LiveReply& reply) {
    if (reply.good) {
        host_.ShowMessage(texts::kLiveOk, true);
    } else {
        Fail(std::string(texts::kLiveBadBox) + "\n" + ReplyFault(reply.key, reply.reply),
             texts::kLiveBad);
    }
}

void CDeviceConnection::OnBlockReplaced(BlockSource source) {
    host_.RefreshPanel();
    // What the device holds is kept as it is (it is the device's), but bytes
    // no panel can show are not taken in silence.
    if (source == BlockSource::Read) {
        if (const std::string outside = OutOfRangeText(session_.Block()); !outside.empty()) {
            host_.ErrorBox(std::string(texts::kDeviceOutOfRangeBox) + "\n" + outside,
                           texts::kTitleWarning);
        }
    }
}

void CDeviceConnection::OnLinkLost() {
    host_.ShowPortOffline();
    host_.ShowMessage(texts::kClosed, false);
}

void CDeviceConnection::OnLinkProblem(const LinkProblem& problem) {
    if (problem.LogOnly()) {
        host_.Log(PermissionDeniedLogLine(problem.portNumber, problem.path, problem.systemText));
    } else {
        host_.LinkErrorBox(FormatLinkError(problem), std::string(kLinkErrorTitle));
    }
}

void CDeviceConnection::OnHoldingsChanged(const Holdings& now) {
    host_.ShowHoldings(now, session_.Connected());
}

void CDeviceConnection::OnStateChanged(const SessionState& before, const SessionState& now) {
    // The port field follows the connection the moment it ends (a close that
    // is still retrying, a forced one).
    if (before.connected && !now.connected) {
        host_.ShowPortOffline();
    }
    if (before.Busy() != now.Busy()) {
        host_.ShowBusy(now.Busy());
    }
    if (before.connected != now.connected) {
        host_.ShowHoldings(session_.CurrentHoldings(), now.connected);
    }
    host_.ConnectionChanged();
}

} // namespace melvaro
