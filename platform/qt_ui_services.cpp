/*
 * Backs the UI services with Qt's own widgets. Message box icons and button sets are mapped to Qt
 * values, and the button Qt reports is mapped back to the program's answer. The file dialogs are
 * always Qt's non-native ones, and a cancelled dialog gives an empty optional. RunModal simply
 * runs the dialog's event loop.
 */
#include "platform/qt_ui_services.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace melvaro::platform {

namespace {

QMessageBox::Icon ToQt(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Question:
        return QMessageBox::Question;
    // None, and any value outside the listed ones, give a box without an icon.
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok:
        return QMessageBox::Ok;
    case BoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case BoxButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // An unlisted button set falls back to a box with a single Ok button.
    return QMessageBox::Ok;
}

BoxAnswer FromQt(int button, BoxButtons buttons) {
    switch (button) {
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Retry:
        return BoxAnswer::Retry;
    case QMessageBox::Cancel:
        return BoxAnswer::Cancel;
    default:
        // Closed by the window's close box: the box's way of saying no.
        return buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
    }
}

} // namespace

BoxAnswer QtUiServices::MessageBox(QWidget* parent, const QString& text, const QString& title,
                                   BoxIcon icon, BoxButtons buttons) {
    // The box lives on the stack, so it is gone once exec has returned.
    QMessageBox box(ToQt(icon), title, text, ToQt(buttons), parent);
    return FromQt(box.exec(), buttons);
}

std::optional<QString> QtUiServices::OpenFileName(QWidget* parent, const QString& title,
                                                  const QString& directory, const QString& filter) {
    // Qt's own dialog rather than the desktop's, so the program's skin reaches it.
    const QString name = QFileDialog::getOpenFileName(parent, title, directory, filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // Qt returns an empty name when the user cancels.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> QtUiServices::SaveFileName(QWidget* parent, const QString& title,
                                                  const QString& suggestion, const QString& filter,
                                                  const QString& defaultSuffix) {
    QFileDialog dialog(parent, title, suggestion, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Qt adds the suffix only when the typed name has none of its own.
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    // Accepted with no file selected still counts as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

int QtUiServices::RunModal(QDialog& dialog) {
    // Returns the dialog's result code, for example QDialog::Accepted or QDialog::Rejected.
    return dialog.exec();
}

} // namespace melvaro::platform
