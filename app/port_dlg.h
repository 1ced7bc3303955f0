#pragma once

#include "platform/window_message.h"

#include <QDialog>

#include <array>

class QRadioButton;

namespace melvaro {

// The serial port choice (template 187): one of COM1 to COM9. Each button's
// tool tip is the device that COM name stands for on this machine. The caller
// sets m_index, runs the dialog modally and reads m_index back after OK.
class CPortDlg : public platform::MessageWindow<QDialog> {
    Q_OBJECT

public:
    explicit CPortDlg(QWidget* parent = nullptr);

    // Index of the ticked button, 0..8 (COM1..COM9): ticked when the dialog is
    // shown, taken from the buttons on OK.
    int m_index = 0;

    // OK: takes the ticked button into m_index and closes with Accepted.
    void accept() override;

    QRadioButton* PortButton(int index) const;

protected:
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;
    void showEvent(QShowEvent* event) override;

private:
    void InitDialog();

    std::array<QRadioButton*, 9> ports_{};
};

} // namespace melvaro
