#pragma once

#include "platform/window_message.h"

#include <QDialog>

namespace melvaro {

// The About box (template 100): the program icon, its name and one button.
class CAboutDlg : public platform::MessageWindow<QDialog> {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    platform::MsgResult OnWindowMessage(const platform::WindowMessage& message) override;
};

} // namespace melvaro
