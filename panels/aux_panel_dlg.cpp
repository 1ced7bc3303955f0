#include "panels/aux_panel_dlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include "platform/dialog_builder.h"
#include "res/templates.h"

namespace melvaro {

CAuxPanelDlg::CAuxPanelDlg(const platform::DialogTemplate& layout, QWidget* owner, QPoint offset,
                           const platform::ControlBinder& binder)
    : TemplateDialog(layout, owner, binder), owner_(owner), offset_(offset) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // Buttons that stay pressed are choices, not the dialog's default button:
    // Enter on one of them must not click it.
    for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->isCheckable())
            button->setAutoDefault(false);
        // The skin keeps these at their template size ("X" is 18 pixels wide).
        button->setProperty("compact", true);
        button->style()->unpolish(button);
        button->style()->polish(button);
        // The wider skin had already stretched it: back to the template's place.
        if (const platform::DialogItem* item = res::FindItem(layout, platform::ControlId(button))) {
            button->setMinimumSize(0, 0);
            button->setGeometry(
                platform::DialogUnitsToPixels(item->x, item->y, item->cx, item->cy));
        }
    }
}

void CAuxPanelDlg::OnInitDialog() {
    if (owner_ != nullptr)
        move(owner_->window()->frameGeometry().topLeft() + offset_);
    raise();
}

void CAuxPanelDlg::showEvent(QShowEvent* event) {
    TemplateDialog::showEvent(event);
    // Without a window manager nobody hands the new window the keyboard.
    if (!event->spontaneous())
        activateWindow();
}

void CAuxPanelDlg::keyPressEvent(QKeyEvent* event) {
    // Enter closes like the OK button, also where that button is hidden.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        accept();
        return;
    }
    TemplateDialog::keyPressEvent(event);
}

// Presses that reach the window itself landed on its background (or on a
// picture that takes no clicks): they drag the window.
void CAuxPanelDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        grab_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    TemplateDialog::mousePressEvent(event);
}

void CAuxPanelDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton) != 0) {
        move(event->globalPosition().toPoint() - grab_);
        event->accept();
        return;
    }
    TemplateDialog::mouseMoveEvent(event);
}

void CAuxPanelDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    TemplateDialog::mouseReleaseEvent(event);
}

} // namespace melvaro
