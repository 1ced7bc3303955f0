#pragma once

#include <QWidget>

#include "platform/window_message.h"
#include "widgets/dib_image.h"

namespace melvaro {

// The working surface: one child window over the big panel picture (bitmap
// 132) that holds a control for every main device parameter.
class CMainPanelDlg : public platform::MessageWindow<QWidget> {
    Q_OBJECT
public:
    // Creates the window as a child of the view (template 130) and shows it.
    explicit CMainPanelDlg(QWidget* view);
    ~CMainPanelDlg() override;

    // Shows the whole parameter block on the panel's controls.
    virtual void RefreshPanel();

    // How many times the panel was refreshed (the view's tests look at it).
    int RefreshCount() const { return refreshCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDibImage background_;
    int refreshCount_ = 0;
};

} // namespace melvaro
