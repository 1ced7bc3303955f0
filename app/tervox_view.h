#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "app/connection_host.h"
#include "app/device_connection.h"
#include "app/file_commands_host.h"
#include "app/parameter_file_commands.h"
#include "app/room_connection.h"
#include "app/view_layout.h"
#include "panels/window_session_loop.h"
#include "platform/window_message.h"
#include "platform/window_timers.h"
#include "widgets/dib_image.h"

namespace melvaro {

class CMainPanelDlg;
class CStatusPanel;

// The view: a scrolled surface tiled with bitmap 131 that holds the main panel
// and the status strip, and the device session (with its timers on the view's
// thread) whose events it shows; it runs the device and file commands.
class CTervoxView : public platform::MessageWindow<QWidget>,
                    public ConnectionHost,
                    public FileCommandsHost {
    Q_OBJECT
public:
    // View creation: makes the device session (its block at the defaults),
    // creates the main panel and the status strip and runs the start-up load
    // of `currentFilePath`. `link` is the session's link (tests may pass their own).
    CTervoxView(QWidget* parent, const std::string& currentFilePath,
                std::unique_ptr<SessionLink> link = MakeSerialLink());
    ~CTervoxView() override;

    // The program's end for the device, with the windows left standing: the
    // device is told, the session ends and its link closes. Nothing of the
    // view but its destruction may follow.
    void EndSession();

    // Lays the panel and the strip out for a desktop of w x h pixels.
    void InitialUpdate(int desktopWidth, int desktopHeight);
    void DisplayChange(int desktopWidth, int desktopHeight);

    // The commands the frame routes here.
    void OnFileOpen() { files_.OnFileOpen(); }
    void OnFileSaveAs() { files_.OnFileSaveAs(); }
    // A port that stands for a venue room goes through the venue's service,
    // any other to the device on its cable.
    void OnConnect();
    void OnDisconnect();
    void OnSaveToDevice();
    void OnPortSettings() { connection_->OnPortSettings(); }
    void OnResendUnconfirmed();

    // Of whichever connection the commands go to.
    bool Connected() const;
    bool ExchangePending() const;
    bool MayLeave(std::function<void()> goOn);

    CDeviceConnection& Connection() { return *connection_; }
    CRoomConnection& Room() { return *room_; }
    // Where tokens and accepted certificates are kept (tests give their own).
    void SetCredentialStore(std::unique_ptr<venue_link::CredentialStore> store);
    DeviceSession& Session() { return connection_->Session(); }
    CParameterFileCommands& Files() { return files_; }
    // The session's timers: the four reply timers and the send path's pacing.
    platform::WindowTimers& Timers() { return loop_.Timers(); }
    CMainPanelDlg& MainPanel() { return *mainPanel_; }
    CStatusPanel& StatusPanel() { return *statusPanel_; }

    // ConnectionHost
    void ShowBusy(bool busy) override;
    void ErrorBox(std::string_view text, std::string_view title) override;
    void LinkErrorBox(const std::string& text, const std::string& title) override;
    void Log(const std::string& line) override;
    void ShowPortOnline(int portNumber) override;
    void ShowPortOffline() override;
    void ShowMessage(std::string_view text, bool good) override;
    void RefreshPanel() override;
    std::optional<int> AskLinkMode() override;
    std::optional<int> AskPortIndex(int currentIndex) override;
    void ConnectionChanged() override { emit StateChanged(); }
    void ShowHoldings(const Holdings& holdings, bool connected) override;
    LeaveAnswer AskStoreBeforeLeaving(int unstored) override;
    void ShowRoomOnline(const std::string& title) override;
    std::optional<Login> AskLogin(const std::string& origin, const std::string& problem) override;
    bool AskAcceptCertificate(const std::string& origin, const std::string& fingerprint) override;

    // FileCommandsHost
    std::optional<std::string> AskOpenPath() override;
    std::optional<std::string> AskSavePath() override;
    void ShowFile(std::string_view text) override;

    // The file filter in the form the file dialogs take.
    static QString DialogFilter(std::string_view filter);

signals:
    // Emitted after every reply timer tick and command, so the frame can
    // refresh what is enabled.
    void StateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Apply(const ViewLayout& layout);

    CDibImage background_;
    int panelWidth_ = 0;
    int panelHeight_ = 0;
    CMainPanelDlg* mainPanel_ = nullptr;
    CStatusPanel* statusPanel_ = nullptr;
    // Declared before the session, which uses it to its end.
    CWindowSessionLoop loop_;
    // Ends before the view when the program ends without taking its windows
    // down (EndSession).
    std::optional<CDeviceConnection> connection_;
    std::unique_ptr<venue_link::CredentialStore> credentials_;
    // The panels' road for live changes: to the room while in one, else to
    // the session. Ends before the session.
    std::unique_ptr<CRoomConnection> room_;
    CParameterFileCommands files_;
    // A link error box is up: a storm of failures (a flapping adapter) never
    // stacks boxes; the rest go to the log.
    bool linkBoxUp_ = false;
};

} // namespace melvaro
