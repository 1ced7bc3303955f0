#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace melvaro {

// What the device conversation needs from the view: the serial link, the view's
// window timers, message boxes, the status strip, the panel and the two dialogs.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;

    // comPort.Open(view, port, 9600, 'N', 8, 2, characters and CTS, 512). When
    // the port does not open, `reason` gets one line for the user: the path and
    // the system's reason.
    virtual bool OpenPort(int portNumber, std::string& reason) = 0;
    virtual bool StartWorker() = 0;
    virtual void WriteText(std::string_view text) = 0;
    // Stops the worker and closes the port (after the port went away).
    virtual void ClosePort() = 0;

    virtual void SetTimer(int timerId, int periodMs) = 0;
    virtual void KillTimer(int timerId) = 0;
    virtual bool IsTimerRunning(int timerId) const = 0;

    // The pointer shows that the program waits for the device.
    virtual void ShowBusy(bool busy) = 0;

    // A modal box with the error icon.
    virtual void ErrorBox(std::string_view text, std::string_view title) = 0;

    virtual void ShowPortOnline(int portNumber) = 0;
    virtual void ShowPortOffline() = 0;
    virtual void ShowMessage(std::string_view text, bool good) = 0;
    virtual void RefreshPanel() = 0;

    // The link-mode dialog: 0 read from the device, 1 write to it; nothing when cancelled.
    virtual std::optional<int> AskLinkMode() = 0;
    // The port dialog with the index ticked (0..8); the chosen index, nothing when cancelled.
    virtual std::optional<int> AskPortIndex(int currentIndex) = 0;
};

} // namespace melvaro
