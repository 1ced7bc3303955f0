/*
 * Runs the room connection as a state machine. OnConnect parses the address and starts a join, and
 * the RoomLink's answers arrive at OnRoomAnswer, moving state_ from Joining, LoggingIn, Reading,
 * Writing or Storing back to Idle. joined_ becomes true only after the first good read or write,
 * so a failed join, login or first exchange ends the room through EndRoom. While joined, panel
 * changes go to the link and are kept in pending_ by id, so that room changes do not overwrite
 * them and refusals restore serviceBlock_. Every state change passes through SetState, which keeps
 * the host's busy and connection display current.
 */
#include "app/room_connection.h"

#include <utility>

#include "app/texts.h"
#include "device/field_table.h"
#include "device/range_report.h"
#include "venue_link/venue_address.h"

namespace melvaro {
namespace {

// This HTTP status turns a failed join, and a failed login, into a new login question.
constexpr int kUnauthorized = 401;

// The reason goes on a new line only when there is one; with an empty reason the box text stands
// alone.
std::string WithReason(std::string_view box, const std::string& reason) {
    std::string text(box);
    if (!reason.empty()) {
        text += '\n';
        text += reason;
    }
    return text;
}

} // namespace

CRoomConnection::CRoomConnection(ConnectionHost& host, DeviceSession& session,
                                 const LinkMaker& makeLink,
                                 venue_link::CredentialStore& credentials)
    : host_(host), session_(session), link_(makeLink(*this)), credentials_(&credentials) {}

CRoomConnection::~CRoomConnection() {
    if (Active()) {
        link_->Leave();
    }
}

void CRoomConnection::OnConnect(const std::string& address) {
    // A connect while a request is under way is ignored. A parse failure shows the address
    // together with the parser's problem.
    if (state_ != State::Idle) {
        return;
    }
    std::string problem;
    const auto parsed = venue_link::ParseVenueRoom(address, &problem);
    if (!parsed) {
        host_.ErrorBox(WithReason(texts::kRoomJoinFailedBox, address + ": " + problem),
                       texts::kTitleError);
        return;
    }
    // Ending the old room first clears joined_, pending_ and holdings_, so the new join starts
    // from nothing.
    if (joined_) {
        // 联机 again while in the room: read or write anew, as on a cable.
        EndRoom();
    }
    address_ = address;
    origin_ = parsed->Origin();
    // These are the credentials stored for the origin, or an empty token and fingerprint, which
    // Join passes on as "none yet" and "the system's trust store decides".
    held_ = venue_link::CredentialsFor(*credentials_, origin_).value_or(venue_link::Credentials{});
    Join();
}

void CRoomConnection::Join() {
    SetState(State::Joining);
    link_->Join(address_, held_.token, held_.fingerprint);
}

void CRoomConnection::OnDisconnect() {
    // This only acts while joined and idle. On StoreFirst, MayLeave starts a store and keeps this
    // method as goOn, so it runs again once the store is answered well.
    if (!joined_ || state_ != State::Idle) {
        return;
    }
    if (MayLeave([this] { OnDisconnect(); })) {
        EndRoom();
        host_.ShowMessage(texts::kClosed, false);
    }
}

bool CRoomConnection::MayLeave(std::function<void()> goOn) {
    if (!joined_ || holdings_.Unstored() == 0) {
        return true;
    }
    switch (host_.AskStoreBeforeLeaving(holdings_.Unstored())) {
    case ConnectionHost::LeaveAnswer::Leave:
        return true;
    case ConnectionHost::LeaveAnswer::Stay:
        return false;
    case ConnectionHost::LeaveAnswer::StoreFirst:
        // A store starts only when idle. Either way false is returned, so the caller stops, and
        // goOn is run later only if the store succeeds.
        if (state_ == State::Idle) {
            afterStore_ = std::move(goOn);
            OnSaveToDevice();
        }
        return false;
    }
    return false;
}

void CRoomConnection::OnSaveToDevice() {
    if (!joined_ || state_ != State::Idle) {
        return;
    }
    SetState(State::Storing);
    link_->Store();
}

void CRoomConnection::EndRoom() {
    // wasJoined is read before clearing, so only a room actually entered resets the port strip and
    // holdings display; a failed join skips them.
    const bool wasJoined = joined_;
    link_->Leave();
    joined_ = false;
    pending_.clear();
    // Clearing the continuation keeps a store answered after leaving from running it.
    afterStore_ = {};
    holdings_ = {};
    SetState(State::Idle);
    if (wasJoined) {
        host_.ShowPortOffline();
        host_.ShowHoldings(holdings_, false);
    }
}

void CRoomConnection::SetState(State state) {
    // ShowBusy is called only when crossing between idle and busy. Reading to Idle reports not
    // busy, while Joining to LoggingIn reports nothing; ConnectionChanged is called on every
    // change.
    const bool wasBusy = state_ != State::Idle;
    state_ = state;
    if (wasBusy != (state_ != State::Idle)) {
        host_.ShowBusy(state_ != State::Idle);
    }
    host_.ConnectionChanged();
}

void CRoomConnection::Fail(const std::string& box, std::string_view message) {
    host_.ErrorBox(box, texts::kTitleError);
    host_.ShowMessage(message, false);
}

void CRoomConnection::OnRoomAnswer(const RoomAnswer& answer, const RoomSnapshot* room) {
    // Each answer is acted on only when the state shows that request is outstanding; anything else
    // is dropped as stale.
    const State was = state_;
    switch (answer.which) {
    case RoomRequest::Join:
        if (was != State::Joining) {
            return;
        }
        if (answer.ok && room != nullptr) {
            Joined(*room);
        } else {
            JoinFailed(answer);
        }
        return;
    case RoomRequest::Login:
        if (was == State::LoggingIn) {
            LoginAnswered(answer);
        }
        return;
    case RoomRequest::Read:
        if (was != State::Reading) {
            return;
        }
        SetState(State::Idle);
        if (!answer.ok || room == nullptr) {
            Fail(WithReason(texts::kReadFailedBox, answer.error), texts::kReadFailed);
            // joined_ is still false only for the read that Joined started, so its failure leaves
            // the room.
            if (!joined_) {
                EndRoom(); // the first read failed: the window is not in the room
            }
            return;
        }
        joined_ = true;
        title_ = room->title;
        serviceBlock_ = room->block;
        holdings_ = room->holdings;
        // A read is the device's set as it is: what the panel changed
        // meanwhile without an answer is the device's now.
        pending_.clear();
        // The session's block takes the device's set, so the panels and files see what the device
        // holds.
        session_.Block() = room->block;
        host_.ShowRoomOnline(title_);
        host_.ShowMessage(texts::kReadOk, true);
        host_.RefreshPanel();
        host_.ShowHoldings(holdings_, true);
        host_.ConnectionChanged();
        // The out-of-range warning comes only after the room and panel are shown as read.
        if (const std::string outside = OutOfRangeText(room->block); !outside.empty()) {
            host_.ErrorBox(std::string(texts::kDeviceOutOfRangeBox) + "\n" + outside,
                           texts::kTitleWarning);
        }
        return;
    case RoomRequest::Write:
    case RoomRequest::Store:
        if (was != State::Writing && was != State::Storing) {
            return;
        }
        SetState(State::Idle);
        if (!answer.ok) {
            // A failed write or store drops the continuation, so a leave that waited for the store
            // does not go on.
            afterStore_ = {};
            Fail(WithReason(texts::kWriteFailed, answer.error), texts::kWriteFailed);
            if (!joined_) {
                EndRoom();
            }
            return;
        }
        // A first write, chosen in Joined, completes the entry. serviceBlock_ becomes the set just
        // written, and the title is the one Joined kept.
        if (!joined_) {
            joined_ = true;
            serviceBlock_ = session_.Block();
            host_.ShowRoomOnline(title_);
            host_.ConnectionChanged();
        }
        host_.ShowMessage(texts::kWriteOk, true);
        // std::exchange empties afterStore_ before the call, so a continuation that calls MayLeave
        // again can set a new one.
        if (auto goOn = std::exchange(afterStore_, {})) {
            goOn();
        }
        return;
    }
}

void CRoomConnection::Joined(const RoomSnapshot& room) {
    title_ = room.title;
    holdings_ = room.holdings;
    serviceBlock_ = room.block;
    // The service is there and lets the window in: now the user says which
    // way the set goes, as after a cable's port opened.
    const std::optional<int> mode = host_.AskLinkMode();
    // No answer means the user declined, which leaves the room. Mode 0 reads the device and any
    // other value writes the session's set.
    if (!mode) {
        EndRoom();
        return;
    }
    if (*mode == 0) {
        SetState(State::Reading);
        link_->Read();
    } else {
        SetState(State::Writing);
        link_->Write(session_.Block());
    }
}

void CRoomConnection::JoinFailed(const RoomAnswer& answer) {
    // With no token held, the login dialog shows no problem text; when a held token was refused,
    // it shows the service's error.
    if (answer.status == kUnauthorized) {
        // No token yet, or one the service no longer takes (revoked, its user gone).
        AskLogin(held_.token.empty() ? std::string() : answer.error);
        return;
    }
    // The certificate question is asked only when no fingerprint is pinned; a pinned one that
    // still fails falls through to the plain failure.
    if (!answer.untrustedFingerprint.empty() && held_.fingerprint.empty()) {
        if (!host_.AskAcceptCertificate(origin_, answer.untrustedFingerprint)) {
            EndRoom();
            return;
        }
        held_.fingerprint = answer.untrustedFingerprint;
        // The new fingerprint is merged into whatever is stored for the origin, so a stored token
        // survives. A failed save is only logged, and the join goes on with held_.
        venue_link::Credentials saved =
            credentials_->Find(origin_).value_or(venue_link::Credentials{});
        saved.fingerprint = held_.fingerprint;
        if (std::string error; !credentials_->Save(origin_, saved, error)) {
            host_.Log("the certificate of " + origin_ + " is accepted but not kept: " + error);
        }
        Join();
        return;
    }
    EndRoom();
    host_.ErrorBox(WithReason(texts::kRoomJoinFailedBox, answer.error), texts::kTitleError);
}

void CRoomConnection::AskLogin(const std::string& problem) {
    const std::optional<ConnectionHost::Login> login = host_.AskLogin(origin_, problem);
    if (!login) {
        EndRoom();
        return;
    }
    SetState(State::LoggingIn);
    link_->Login(login->user, login->password);
}

void CRoomConnection::LoginAnswered(const RoomAnswer& answer) {
    if (!answer.ok) {
        // 401, 403 and 429 ask again, showing the service's reason; any other failure ends the
        // room.
        if (answer.status == kUnauthorized || answer.status == 403 || answer.status == 429) {
            AskLogin(answer.error);
            return;
        }
        EndRoom();
        host_.ErrorBox(WithReason(texts::kRoomJoinFailedBox, answer.error), texts::kTitleError);
        return;
    }
    held_.token = answer.token;
    // The stored fingerprint is replaced by held_'s, so one accepted during this join is kept
    // alongside the token.
    venue_link::Credentials saved = credentials_->Find(origin_).value_or(venue_link::Credentials{});
    saved.token = answer.token;
    saved.fingerprint = held_.fingerprint;
    if (std::string error; !credentials_->Save(origin_, saved, error)) {
        host_.Log("the token for " + origin_ + " is not kept: " + error);
    }
    Join();
}

void CRoomConnection::OnRoomChange(const RoomChange& change) {
    // Offsets at or past kSize are ignored because they index the fixed-size block and flag
    // arrays.
    if (!joined_ || change.offset >= ParameterBlock::kSize) {
        return;
    }
    // serviceBlock_ and the flags always follow the service, even when the panel keeps its own
    // pending value.
    serviceBlock_[change.offset] = change.raw;
    holdings_.unconfirmed[change.offset] = !change.confirmed;
    holdings_.unstored[change.offset] = !change.stored;
    // While the panel's own change of it is on its way, the panel keeps
    // showing that one: it is the newer.
    if (!Pending(change.offset) && session_.Block()[change.offset] != change.raw) {
        session_.Block()[change.offset] = change.raw;
        host_.RefreshPanel();
    }
    host_.ShowHoldings(holdings_, true);
}

void CRoomConnection::OnRoomHoldings(const std::vector<RoomChange>& flags) {
    if (!joined_) {
        return;
    }
    // Only the listed parameters change flags; all others keep theirs.
    for (const RoomChange& parameter : flags) {
        if (parameter.offset < ParameterBlock::kSize) {
            holdings_.unconfirmed[parameter.offset] = !parameter.confirmed;
            holdings_.unstored[parameter.offset] = !parameter.stored;
        }
    }
    host_.ShowHoldings(holdings_, true);
}

void CRoomConnection::OnRoomState(bool online, const std::string& error) {
    // State reports before the first good read or write are ignored, because the strip still shows
    // the cable's text.
    if (!joined_) {
        return;
    }
    if (online) {
        host_.ShowRoomOnline(title_);
    } else {
        host_.ShowPortOffline();
        host_.ShowMessage(WithReason(texts::kClosed, error), false);
    }
}

void CRoomConnection::OnLiveAnswer(std::uint64_t id, bool ok, const std::string& error) {
    // An id not in pending_, such as one cleared by EndRoom, is ignored.
    const auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    const std::size_t offset = it->second;
    pending_.erase(it);
    if (ok) {
        host_.ShowMessage(texts::kLiveOk, true);
        return;
    }
    // Refused (staff limits, quiet hours) or not answered by the device: the
    // panel goes back to what the device is known to hold.
    if (!Pending(offset) && session_.Block()[offset] != serviceBlock_[offset]) {
        session_.Block()[offset] = serviceBlock_[offset];
        host_.RefreshPanel();
    }
    Fail(WithReason(texts::kLiveBadBox, error), texts::kLiveBad);
}

void CRoomConnection::OnRoomLost(const std::string& reason) {
    if (!Active()) {
        return;
    }
    const bool wasJoined = joined_;
    EndRoom();
    host_.ShowMessage(texts::kClosed, false);
    if (wasJoined) {
        host_.LinkErrorBox(WithReason(texts::kRoomLostBox, reason),
                           std::string(texts::kTitleError));
    } else {
        host_.ErrorBox(WithReason(texts::kRoomJoinFailedBox, reason), texts::kTitleError);
    }
}

bool CRoomConnection::Pending(std::size_t offset) const {
    // pending_ is keyed by id, so finding an offset takes a linear scan.
    for (const auto& [id, at] : pending_) {
        if (at == offset) {
            return true;
        }
    }
    return false;
}

void CRoomConnection::SendLive(Sender sender, std::string_view key, std::uint8_t value) {
    // Outside a room, the session sends the change as it does over a cable.
    if (!joined_) {
        session_.SendLive(sender, key, value);
        return;
    }
    // A command that sets no parameter (the effect program's choice) has
    // nothing the service could carry.
    const std::optional<FieldAt> at = FieldForKey(key);
    if (!at) {
        return;
    }
    // The raw value sent is read from the session's block at the field's offset.
    const std::size_t offset = FieldOffset(at->field, at->index);
    // An id of 0 means nothing was sent, so nothing is tracked.
    if (const std::uint64_t id = link_->SendLive(offset, session_.Block()[offset]); id != 0) {
        pending_[id] = offset;
    }
}

std::size_t CRoomConnection::QueuedLive() const {
    // The count follows wherever live changes currently go.
    return joined_ ? pending_.size() : session_.QueuedLive();
}

} // namespace melvaro
