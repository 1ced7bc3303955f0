#include "app/about_dlg.h"

#include "res/templates.h"

namespace melvaro {

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(res::AboutTemplate(), parent) {}

} // namespace melvaro
