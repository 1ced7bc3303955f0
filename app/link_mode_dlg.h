#pragma once

#include "platform/template_dialog.h"

#include <QDialog>

class QRadioButton;

namespace melvaro {

// Which way the first exchange of a connect goes (template 188): value 0 reads
// the device's data into the PC, 1 writes the PC's data into the device.
class CLinkModeDlg : public platform::TemplateDialog {
    Q_OBJECT

public:
    explicit CLinkModeDlg(QWidget* parent = nullptr);

    // Ticked when the dialog is shown, taken from the buttons on OK.
    int m_mode = 0;

    // OK: takes the ticked button into m_mode and closes with Accepted.
    void accept() override;

    QRadioButton* ModeButton(int mode) const;

protected:
    void OnInitDialog() override;

private:
    QRadioButton* read_ = nullptr;  // 1069, value 0
    QRadioButton* write_ = nullptr; // 1070, value 1
};

} // namespace melvaro
