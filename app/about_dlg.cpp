#include "app/about_dlg.h"

#include "platform/static_control.h"
#include "res/templates.h"

namespace melvaro {

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(res::AboutTemplate(), parent) {
    // The template names the program; which version this is, a user asks
    // the About box first.
    for (auto* name : findChildren<platform::StaticControl*>()) {
        if (name->text() == QStringLiteral("Melvaro "))
            name->setText(QStringLiteral("Melvaro v" MELVARO_VERSION));
    }
}

} // namespace melvaro
