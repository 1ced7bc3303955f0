#pragma once

#include <QString>

#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace melvaro::platform {

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// The button that closed a message box; the numbers are those the program has
// always compared with.
enum class BoxAnswer { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

// Everything modal goes through one replaceable object: message boxes, file
// dialogs and modal runs. Production shows Qt dialogs; tests install a recorder
// that logs each box and answers it, so that nothing ever blocks a test.
class UiServices {
public:
    virtual ~UiServices() = default;

    virtual BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& title,
                                 BoxIcon icon, BoxButtons buttons) = 0;

    // filter in Qt's form, e.g. "配置文件 (*.vpz);;所有文件 (*)"; nullopt when cancelled.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& title,
                                                const QString& directory,
                                                const QString& filter) = 0;
    // defaultSuffix (without dot) is appended when the user types a bare name.
    virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& title,
                                                const QString& suggestion, const QString& filter,
                                                const QString& defaultSuffix) = 0;

    // Runs the dialog modally and returns its result code.
    virtual int RunModal(QDialog& dialog) = 0;
};

// The services in force: the installed ones, else the production Qt services.
UiServices& Ui();

// Installs services for as long as the object lives, then restores the previous ones.
class ScopedUiServices {
public:
    explicit ScopedUiServices(UiServices& services);
    ~ScopedUiServices();
    ScopedUiServices(const ScopedUiServices&) = delete;
    ScopedUiServices& operator=(const ScopedUiServices&) = delete;

private:
    UiServices* previous_;
};

} // namespace melvaro::platform
