#pragma once

#include <functional>
#include <memory>

#include "app/connection_host.h"
#include "session/device_session.h"

namespace melvaro {

// The window's side of the conversation with the pre-amplifier: the
// communication commands of the menu, and the session's events told as the
// user sees them (status strip, boxes, panel refresh). The conversation
// itself (exchanges, reply timers, judging) is the DeviceSession it owns.
class CDeviceConnection final : private SessionObserver {
public:
    CDeviceConnection(ConnectionHost& host, SessionLoop& loop,
                      std::unique_ptr<SessionLink> link = MakeSerialLink());

    void OnConnect();
    void OnDisconnect();
    void OnSaveToDevice();
    void OnPortSettings();
    // Every unconfirmed parameter again as its live command, paced.
    void OnResendUnconfirmed();

    // Before the connection ends (disconnect, the program closes): true when
    // it may end now. With unstored changes the user is asked; "store first"
    // starts the store and runs `goOn` once it is good (false is returned).
    bool MayLeave(std::function<void()> goOn);
    // A read, bulk write, store, disconnect or a port being opened waits; no
    // other exchange may start meanwhile.
    bool ExchangePending() const { return session_.State().Busy(); }
    bool Connected() const { return session_.Connected(); }

    DeviceSession& Session() { return session_; }
    const DeviceSession& Session() const { return session_; }

    // 1..9; the port the next connect opens.
    int comPortNumber = 1;

private:
    void OnExchangeDone(const ExchangeDone& done) override;
    void OnExchangeFailed(const ExchangeFailed& failed) override;
    void OnLiveReply(const LiveReply& reply) override;
    void OnBlockReplaced(BlockSource source) override;
    void OnLinkLost() override;
    void OnLinkProblem(const LinkProblem& problem) override;
    void OnStateChanged(const SessionState& before, const SessionState& now) override;
    void OnHoldingsChanged(const Holdings& now) override;

    void Fail(std::string_view box, std::string_view message);

    ConnectionHost& host_;
    DeviceSession session_;
    // Set from a connect until its port has opened or failed: the open's
    // result then asks for the direction.
    bool connecting_ = false;
    // What to do once the store asked for before leaving is good.
    std::function<void()> afterStore_;
};

} // namespace melvaro
