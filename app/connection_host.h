#pragma once

#include <optional>

#include "session/device_holdings.h"
#include <string>
#include <string_view>

namespace melvaro {

// What the window's side of the device conversation needs from the view:
// message boxes, the status strip, the panel, the two dialogs and the pointer.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;

    // The pointer shows that the program waits for the device.
    virtual void ShowBusy(bool busy) = 0;

    // A modal box with the error icon.
    virtual void ErrorBox(std::string_view text, std::string_view title) = 0;
    // One of the link's own error boxes ("Application Error"): never stacked
    // on another that is still up; the rest go to the log.
    virtual void LinkErrorBox(const std::string& text, const std::string& title) = 0;
    // A line for the log, never shown in a box.
    virtual void Log(const std::string& line) = 0;

    virtual void ShowPortOnline(int portNumber) = 0;
    virtual void ShowPortOffline() = 0;
    virtual void ShowMessage(std::string_view text, bool good) = 0;
    virtual void RefreshPanel() = 0;

    // The link-mode dialog: 0 read from the device, 1 write to it; nothing when cancelled.
    virtual std::optional<int> AskLinkMode() = 0;
    // The port dialog with the index ticked (0..8); the chosen index, nothing when cancelled.
    virtual std::optional<int> AskPortIndex(int currentIndex) = 0;

    // Connected or busy changed: what the menus allow may have changed.
    virtual void ConnectionChanged() {}

    // Which parameters the device may not hold as shown and which it may lose
    // at power-off; nothing to show while not connected.
    virtual void ShowHoldings(const Holdings& /*holdings*/, bool /*connected*/) {}

    enum class LeaveAnswer { StoreFirst, Leave, Stay };
    // The device holds `unstored` changes it has not stored: store them
    // before the connection ends?
    virtual LeaveAnswer AskStoreBeforeLeaving(int /*unstored*/) { return LeaveAnswer::Leave; }

    // A venue room: the status strip names the room instead of a COM port.
    virtual void ShowRoomOnline(const std::string& /*title*/) {}
    struct Login {
        std::string user;
        std::string password;
    };
    // The login dialog for a venue's service (`problem`: why it is asked
    // again, empty the first time); nothing when cancelled.
    virtual std::optional<Login> AskLogin(const std::string& /*origin*/,
                                          const std::string& /*problem*/) {
        return std::nullopt;
    }
    // The service's certificate is not trusted: does the user accept the
    // one with this SHA-256 fingerprint for this service from now on?
    virtual bool AskAcceptCertificate(const std::string& /*origin*/,
                                      const std::string& /*fingerprint*/) {
        return false;
    }
};

} // namespace melvaro
