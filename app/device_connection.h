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
    void Fail(std::string_view box, std::string_view message);

    ConnectionHost& host_;
    ProtocolState& protocol_;
    ParameterBlock& block_;
};

} // namespace melvaro
