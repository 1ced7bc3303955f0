#pragma once

#include <QDialog>

#include "platform/dialog_template.h"
#include "platform/window_message.h"

namespace melvaro::platform {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A modal dialog laid out from its template at its fixed size. Its OK (id 1)
// and Cancel (id 2) buttons close it; OnInitDialog runs each time it is about
// to be shown, so a caller's values are in place by then.
class TemplateDialog : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    TemplateDialog(const DialogTemplate& layout, QWidget* parent);

protected:
    virtual void OnInitDialog() {}
    MsgResult OnWindowMessage(const WindowMessage& message) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace melvaro::platform
