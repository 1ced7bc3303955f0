#pragma once

#include "platform/template_dialog.h"

#include <QDialog>

namespace melvaro {

// The About box (template 100): the program icon, its name and version, and
// one button.
class CAboutDlg : public platform::TemplateDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace melvaro
