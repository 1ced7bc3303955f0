#pragma once

#include <QDialog>

#include "platform/control_binder.h"
#include "platform/dialog_template.h"
#include "platform/window_message.h"

namespace melvaro::platform {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A modal dialog laid out from its template at its fixed size. Its OK (id 1)
// and Cancel (id 2) buttons close it; OnInitDialog runs each time it is about
// to be shown, so a caller's values are in place by then. The binder makes the
// program's own controls (faders, readouts, picture buttons) as it does for
// any dialog; Item finds them again by id as their class.
class TemplateDialog : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    TemplateDialog(const DialogTemplate& layout, QWidget* parent, const ControlBinder& binder = {});

    template <class T> T* Item(int id) const { return ControlAs<T>(*this, id); }

protected:
    virtual void OnInitDialog() {}
    MsgResult OnWindowMessage(const WindowMessage& message) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace melvaro::platform
