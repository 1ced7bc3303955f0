#pragma once

#include "app/serial_devices.h"
#include "platform/template_dialog.h"

#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QPushButton;
class QRadioButton;
class QLabel;

namespace melvaro {

// The serial port choice (template 187): one of COM1 to COM9, each shown with
// the device it stands for on this machine. 选择设备 points the ticked COM name
// at a serial device that is present. The caller sets m_index, runs the dialog
// modally and reads m_index back after OK; OK also keeps the choice and the
// device assignments in the settings.
class CPortDlg : public platform::TemplateDialog {
    Q_OBJECT

public:
    explicit CPortDlg(QWidget* parent = nullptr);

    // Index of the ticked button, 0..8 (COM1..COM9): ticked when the dialog is
    // shown, taken from the buttons on OK.
    int m_index = 0;

    // The serial devices offered by 选择设备 (tests give their own).
    std::function<std::vector<SerialDevice>()> listDevices = [] { return ListSerialDevices(); };
    // Asks for a venue room's address (https://HOST:PORT/rooms/NAME), shown
    // with `current`; nothing when cancelled (tests give their own).
    std::function<std::optional<std::string>(const std::string& current)> askRoomAddress;

    // OK: takes the ticked button into m_index, stores the choice and the
    // device assignments in the settings, and closes with Accepted.
    void accept() override;

    QRadioButton* PortButton(int index) const;
    // The device line beside a COM button.
    QString DeviceText(int index) const;
    QPushButton* ChooseDeviceButton() const { return chooseDevice_; }
    // The menu of present devices, while 选择设备 shows it.
    QMenu* DeviceMenu() const { return deviceMenu_; }

    // The port number kept by an earlier OK (1..9), or 1.
    static int SavedPortNumber();

protected:
    void OnInitDialog() override;

private:
    void ShowDeviceMenu();
    void Assign(int index, const std::string& device); // empty: back to the default
    void ChooseRoom(int index);
    void UpdateDeviceLine(int index);
    std::string ShownPath(int portNumber) const;

    std::array<QRadioButton*, 9> ports_{};
    std::array<QLabel*, 9> devices_{};
    QPushButton* chooseDevice_ = nullptr;
    QMenu* deviceMenu_ = nullptr;
    std::map<int, std::string> assigned_; // port number -> device, until OK
};

} // namespace melvaro
