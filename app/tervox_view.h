#pragma once

#include <QWidget>

#include <memory>

#include "app/connection_host.h"
#include "app/device_connection.h"
#include "app/file_commands_host.h"
#include "app/link_bridge.h"
#include "app/parameter_file_commands.h"
#include "app/view_layout.h"
#include "device/live_sender.h"
#include "platform/window_message.h"
#include "platform/window_timers.h"
#include "widgets/dib_image.h"

namespace melvaro {

class CMainPanelDlg;
class CStatusPanel;

// The view: a scrolled surface tiled with bitmap 131 that holds the main panel
// and the status strip, owns the four reply timers, receives the link's bytes
// and runs the device and file commands.
class CTervoxView : public platform::MessageWindow<QWidget>,
                    public ConnectionHost,
                    public FileCommandsHost,
                    public CommandSink {
    Q_OBJECT
public:
    // View creation: resets the block, creates the main panel and the status
    // strip and runs the start-up load of `currentFilePath`.
    CTervoxView(QWidget* parent, const std::string& currentFilePath);
    ~CTervoxView() override;

    // Lays the panel and the strip out for a desktop of w x h pixels.
    void InitialUpdate(int desktopWidth, int desktopHeight);
    void DisplayChange(int desktopWidth, int desktopHeight);

    // The commands the frame routes here.
    void OnFileOpen() { files_.OnFileOpen(); }
    void OnFileSaveAs() { files_.OnFileSaveAs(); }
    void OnConnect() { connection_.OnConnect(); }
    void OnDisconnect() { connection_.OnDisconnect(); }
    void OnSaveToDevice() { connection_.OnSaveToDevice(); }
    void OnPortSettings() { connection_.OnPortSettings(); }

    CDeviceConnection& Connection() { return connection_; }
    CParameterFileCommands& Files() { return files_; }
    platform::WindowTimers& Timers() { return timers_; }
    CMainPanelDlg& MainPanel() { return *mainPanel_; }
    CStatusPanel& StatusPanel() { return *statusPanel_; }

    // ConnectionHost
    bool OpenPort(int portNumber, std::string& reason) override;
    bool StartWorker() override;
    void WriteText(std::string_view text) override;
    void ClosePort() override;
    void SetTimer(int timerId, int periodMs) override;
    void KillTimer(int timerId) override;
    bool IsTimerRunning(int timerId) const override;
    void ShowBusy(bool busy) override;
    void ErrorBox(std::string_view text, std::string_view title) override;
    void ShowPortOnline(int portNumber) override;
    void ShowPortOffline() override;
    void ShowMessage(std::string_view text, bool good) override;
    void RefreshPanel() override;
    std::optional<int> AskLinkMode() override;
    std::optional<int> AskPortIndex(int currentIndex) override;

    // FileCommandsHost
    std::optional<std::string> AskOpenPath() override;
    std::optional<std::string> AskSavePath() override;
    void ShowFile(std::string_view text) override;

    // CommandSink: the panels' live commands
    void StartReplyTimer(int timerId, int periodMs) override { SetTimer(timerId, periodMs); }

    // The file filter in the form the file dialogs take.
    static QString DialogFilter(std::string_view filter);

signals:
    // Emitted after every reply timer tick and command, so the frame can
    // refresh what is enabled.
    void StateChanged();

protected:
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Apply(const ViewLayout& layout);

    CDibImage background_;
    int panelWidth_ = 0;
    int panelHeight_ = 0;
    CMainPanelDlg* mainPanel_ = nullptr;
    CStatusPanel* statusPanel_ = nullptr;
    CLinkBridge bridge_;
    CDeviceConnection connection_;
    CParameterFileCommands files_;
    platform::WindowTimers timers_;
};

} // namespace melvaro
