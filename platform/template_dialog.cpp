/*
 * Builds a dialog's controls from a template and locks its size. It closes on the OK or Cancel
 * click command. It calls OnInitDialog before every show that the program asks for.
 */
#include "platform/template_dialog.h"

#include <QShowEvent>

#include "platform/dialog_builder.h"

namespace melvaro::platform {

TemplateDialog::TemplateDialog(const DialogTemplate& layout, QWidget* parent,
                               const ControlBinder& binder)
    : MessageWindow<QDialog>(parent) {
    CreateDialogControls(*this, layout, binder);
    // Locks whatever size the widget has once the builder has placed the controls.
    setFixedSize(size());
}

MsgResult TemplateDialog::OnWindowMessage(const WindowMessage& message) {
    if (message.message == WM_COMMAND && HighWord(message.wParam) == BN_CLICKED) {
        if (LowWord(message.wParam) == IDOK) {
            accept();
        } else if (LowWord(message.wParam) == IDCANCEL) {
            reject();
        }
    }
    return 0;
}

void TemplateDialog::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // so they do not rerun OnInitDialog.
    if (!event->spontaneous()) {
        OnInitDialog();
    }
    MessageWindow<QDialog>::showEvent(event);
}

} // namespace melvaro::platform
