#include "app/port_dlg.h"

#include "platform/dialog_builder.h"
#include "platform/serial/port_resolver.h"
#include "res/templates.h"

#include <QRadioButton>

namespace melvaro {

namespace pf = platform;

namespace {
constexpr int kFirstPortButtonId = 1065; // COM1; COM9 is 1073
} // namespace

CPortDlg::CPortDlg(QWidget* parent) : TemplateDialog(res::PortTemplate(), parent) {
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i)
        ports_[static_cast<std::size_t>(i)] =
            qobject_cast<QRadioButton*>(pf::FindControl(this, kFirstPortButtonId + i));
}

QRadioButton* CPortDlg::PortButton(int index) const {
    if (index < 0 || index >= static_cast<int>(ports_.size()))
        return nullptr;
    return ports_[static_cast<std::size_t>(index)];
}

void CPortDlg::OnInitDialog() {
    // What COMn means can change between two runs of the dialog (environment,
    // settings), so the tips are resolved each time it opens.
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        if (QRadioButton* button = PortButton(i))
            button->setToolTip(QString::fromStdString(ResolvePortPath(i + 1)));
    }
    if (QRadioButton* ticked = PortButton(m_index)) {
        ticked->setChecked(true);
        // The keyboard starts on the ticked port, so the arrows move from there.
        ticked->setFocus(Qt::OtherFocusReason);
    }
}

void CPortDlg::accept() {
    // An index outside 0..8 ticks nothing; OK then keeps it rather than invent a port.
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        if (QRadioButton* button = PortButton(i); button && button->isChecked()) {
            m_index = i;
            break;
        }
    }
    QDialog::accept();
}

} // namespace melvaro
