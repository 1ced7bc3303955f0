/*
 * Builds the read/write choice from a dialog template and finds its two radio buttons by control
 * id. When the dialog is shown it ticks the button for m_mode, and on OK it copies the ticked one
 * back. ModeButton maps value 0 to the read button and 1 to the write button.
 */
#include "app/link_mode_dlg.h"

#include "platform/dialog_builder.h"
#include "res/templates.h"

#include <QRadioButton>

namespace melvaro {

namespace pf = platform;

namespace {
constexpr int kReadButtonId = 1069;
constexpr int kWriteButtonId = 1070;
} // namespace

CLinkModeDlg::CLinkModeDlg(QWidget* parent) : TemplateDialog(res::LinkModeTemplate(), parent) {
    // qobject_cast gives null when the control is missing or is not a radio button, and every use
    // of these pointers checks for null first.
    read_ = qobject_cast<QRadioButton*>(pf::FindControl(this, kReadButtonId));
    write_ = qobject_cast<QRadioButton*>(pf::FindControl(this, kWriteButtonId));
}

QRadioButton* CLinkModeDlg::ModeButton(int mode) const {
    if (mode == 0)
        return read_;
    if (mode == 1)
        return write_;
    return nullptr;
}

void CLinkModeDlg::OnInitDialog() {
    if (QRadioButton* ticked = ModeButton(m_mode)) {
        ticked->setChecked(true);
        ticked->setFocus(Qt::OtherFocusReason);
    }
}

void CLinkModeDlg::accept() {
    // A value other than 0 or 1 ticks nothing; OK then keeps it.
    for (int mode : {0, 1}) {
        if (QRadioButton* button = ModeButton(mode); button && button->isChecked()) {
            m_mode = mode;
            break;
        }
    }
    QDialog::accept();
}

} // namespace melvaro
