#pragma once

#include "app/connection_host.h"
#include "device/parameter_block.h"
#include "device/protocol_state.h"

namespace melvaro {

// Reply timers of the view.
inline constexpr int kReadTimer = 1;
inline constexpr int kBulkTimer = 2;
inline constexpr int kLiveTimer = 3;
inline constexpr int kCloseTimer = 4;

// The conversation with the pre-amplifier as the user drives it: the
// communication commands and the four reply timers that judge the answers.
class CDeviceConnection {
public:
    CDeviceConnection(ConnectionHost& host, ProtocolState& protocol, ParameterBlock& block);

    void OnConnect();
    void OnDisconnect();
    void OnSaveToDevice();
    void OnPortSettings();
    // Returns false for timer ids that are not reply timers.
    bool OnTimer(int timerId);
    // A "}" has just completed a reply. A good answer to what a reply timer
    // waits for is taken at once, as that timer's tick would take it; any other
    // reply is left for the tick, so failures keep their moments and counts.
    void OnReplyComplete();
    // The link's port went away: the connection ends and the link is closed.
    void OnPortLost();

    // A read, bulk write, store or disconnect waits for its reply; no other
    // exchange may start meanwhile.
    bool ExchangePending() const;

    // Shared by the four timers; only the tables' outcomes set it back to 0, so a
    // count left by one exchange carries into the next.
    int retryCount = 0;
    // 1..9; the port the next connect opens.
    int comPortNumber = 1;

private:
    void OnReadTimer();
    void OnBulkTimer();
    void OnLiveTimer();
    void OnCloseTimer();
    // The good-reply rows of the timers, shared by the tick and the completion.
    void ReadReplyGood();
    void BulkReplyGood();
    void LiveReplyGood();
    void CloseReplyGood();
    // Clears `deviceConnected`; the port field follows it.
    void Disconnected();
    bool OpenPortOrSay();
    void Fail(std::string_view box, std::string_view message);
    void UpdateBusy();

    ConnectionHost& host_;
    ProtocolState& protocol_;
    ParameterBlock& block_;
    bool busyShown_ = false;
};

} // namespace melvaro
