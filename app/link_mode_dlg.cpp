#include "app/link_mode_dlg.h"

#include "platform/dialog_builder.h"
#include "res/templates.h"

#include <QRadioButton>
#include <QShowEvent>

namespace melvaro {

namespace pf = platform;

namespace {
constexpr int kOkId = 1;
constexpr int kCancelId = 2;
constexpr int kReadButtonId = 1069;
constexpr int kWriteButtonId = 1070;
} // namespace

CLinkModeDlg::CLinkModeDlg(QWidget* parent) : MessageWindow<QDialog>(parent) {
    pf::CreateDialogControls(*this, res::LinkModeTemplate());
    setFixedSize(size());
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

void CLinkModeDlg::InitDialog() {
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

pf::MsgResult CLinkModeDlg::OnWindowMessage(const pf::WindowMessage& message) {
    if (message.message == pf::WM_COMMAND && pf::HighWord(message.wParam) == pf::BN_CLICKED) {
        if (pf::LowWord(message.wParam) == kOkId)
            accept();
        else if (pf::LowWord(message.wParam) == kCancelId)
            reject();
    }
    return 0;
}

void CLinkModeDlg::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        InitDialog();
    MessageWindow<QDialog>::showEvent(event);
}

} // namespace melvaro
