#pragma once

#include "platform/template_dialog.h"

#include <QDialog>

#include <array>

class QRadioButton;

namespace melvaro {

// The serial port choice (template 187): one of COM1 to COM9. Each button's
// tool tip is the device that COM name stands for on this machine. The caller
// sets m_index, runs the dialog modally and reads m_index back after OK.
class CPortDlg : public platform::TemplateDialog {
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
    void OnInitDialog() override;

private:
    std::array<QRadioButton*, 9> ports_{};
};

} // namespace melvaro
