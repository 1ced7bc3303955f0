/*
 * Declares the production implementation of the UI services interface: message boxes, open and
 * save file dialogs, and running a modal dialog. Callers that go through the base interface reach
 * these Qt-backed versions, which the program uses outside of tests.
 */
#pragma once

#include "platform/ui_services.h"

namespace melvaro::platform {

// The production services: QMessageBox, QFileDialog, QDialog::exec.
class QtUiServices : public UiServices {
public:
    BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& title, BoxIcon icon,
                         BoxButtons buttons) override;
    std::optional<QString> OpenFileName(QWidget* parent, const QString& title,
                                        const QString& directory, const QString& filter) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& title,
                                        const QString& suggestion, const QString& filter,
                                        const QString& defaultSuffix) override;
    int RunModal(QDialog& dialog) override;
};

} // namespace melvaro::platform
