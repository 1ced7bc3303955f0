#include "app/about_dlg.h"

#include "platform/dialog_builder.h"
#include "res/templates.h"

namespace melvaro {

namespace pf = platform;

namespace {
constexpr int kOkId = 1;
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : MessageWindow<QDialog>(parent) {
    pf::CreateDialogControls(*this, res::AboutTemplate());
    setFixedSize(size());
}

pf::MsgResult CAboutDlg::OnWindowMessage(const pf::WindowMessage& message) {
    if (message.message == pf::WM_COMMAND && pf::HighWord(message.wParam) == pf::BN_CLICKED &&
        pf::LowWord(message.wParam) == kOkId)
        accept();
    return 0;
}

} // namespace melvaro
