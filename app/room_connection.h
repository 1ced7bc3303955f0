#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/connection_host.h"
#include "app/room_link.h"
#include "session/device_session.h"
#include "venue_link/credentials.h"

namespace melvaro {

// The window on a room of a venue: the communication commands when the port
// is a venue address, over the venue's service instead of a cable, told with
// the cable's texts. The block it shows is the session's (the one the panels
// and the files edit); while the window is in a room the panels' live
// changes go to the service, otherwise to the session.
class CRoomConnection final : public LiveControl, private RoomLinkObserver {
public:
    using LinkMaker = std::function<std::unique_ptr<RoomLink>(RoomLinkObserver&)>;
    CRoomConnection(ConnectionHost& host, DeviceSession& session, const LinkMaker& makeLink,
                    venue_link::CredentialStore& credentials);
    // Leaves the room, as 断开联接 does without asking.
    ~CRoomConnection() override;

    void SetCredentialStore(venue_link::CredentialStore& credentials) {
        credentials_ = &credentials;
    }

    void OnConnect(const std::string& address);
    void OnDisconnect();
    void OnSaveToDevice();
    // Asks to store first as a cable does (CDeviceConnection::MayLeave).
    bool MayLeave(std::function<void()> goOn);

    // In a room, or on the way into one: the window's commands are this
    // connection's.
    bool Active() const { return joined_ || state_ != State::Idle; }
    bool Connected() const { return joined_; }
    bool ExchangePending() const { return state_ != State::Idle; }
    const std::string& Title() const { return title_; }
    // The room last asked for.
    const std::string& Address() const { return address_; }

    // LiveControl (the panels')
    void SendLive(Sender sender, std::string_view key, std::uint8_t value) override;
    ParameterBlock& Block() override { return session_.Block(); }
    Selectors& CurrentSelectors() override { return session_.CurrentSelectors(); }
    std::size_t QueuedLive() const override;

private:
    enum class State { Idle, Joining, LoggingIn, Reading, Writing, Storing };

    void OnRoomAnswer(const RoomAnswer& answer, const RoomSnapshot* room) override;
    void OnRoomChange(const RoomChange& change) override;
    void OnRoomHoldings(const std::vector<RoomChange>& flags) override;
    void OnRoomState(bool online, const std::string& error) override;
    void OnLiveAnswer(std::uint64_t id, bool ok, const std::string& error) override;
    void OnRoomLost(const std::string& reason) override;

    void Joined(const RoomSnapshot& room);
    void LoginAnswered(const RoomAnswer& answer);
    void JoinFailed(const RoomAnswer& answer);
    void Join();
    void AskLogin(const std::string& problem);
    void SetState(State state);
    void EndRoom(); // nothing more of the room is heard or shown
    void Fail(const std::string& box, std::string_view message);
    bool Pending(std::size_t offset) const;

    ConnectionHost& host_;
    DeviceSession& session_;
    std::unique_ptr<RoomLink> link_;
    venue_link::CredentialStore* credentials_;

    State state_ = State::Idle;
    bool joined_ = false;
    std::string address_;
    std::string origin_;
    venue_link::Credentials held_; // what the join in progress uses
    std::string title_;
    // What the service last said the device holds: a refused change puts
    // the panel back to it.
    ParameterBlock serviceBlock_{};
    Holdings holdings_;
    // Live changes sent and not answered: id -> offset.
    std::map<std::uint64_t, std::size_t> pending_;
    std::function<void()> afterStore_;
};

} // namespace melvaro
