#pragma once

#include <QPoint>

#include "platform/template_dialog.h"

namespace melvaro {

// What the effect, pitch and voice panels share: a modal popup without a
// caption bar (the template's title strip and small "X" stand in for it),
// placed at a fixed distance from its owner's top-left corner, dragged by any
// point of its background, and closed by "X", Esc or Enter without changing
// anything. A press on a control works that control, not the window.
class CAuxPanelDlg : public platform::TemplateDialog {
    Q_OBJECT
public:
    CAuxPanelDlg(const platform::DialogTemplate& layout, QWidget* owner, QPoint offset,
                 const platform::ControlBinder& binder = {});

protected:
    // Places the window; panels call it first from their own OnInitDialog.
    void OnInitDialog() override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* owner_;
    QPoint offset_;
    bool dragging_ = false;
    QPoint grab_; // the pressed point, from the window's top-left
};

} // namespace melvaro
