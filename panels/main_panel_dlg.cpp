#include "panels/main_panel_dlg.h"

#include <QKeyEvent>
#include <QPainter>

#include "device/protocol.h"
#include "link/com_port.h"
#include "panels/main_view.h"
#include "platform/dialog_builder.h"
#include "res/templates.h"

namespace melvaro {

CommandSink*& mainView() {
    static CommandSink* view = nullptr;
    return view;
}

CMainPanelDlg::CMainPanelDlg(QWidget* view) : MessageWindow<QWidget>(view) {
    const platform::DialogTemplate& layout = res::MainPanelTemplate();
    platform::CreateDialogControls(*this, layout);
    background_.LoadBitmapResource(132);
    move(15, 20);
    raise();
    mainView() = dynamic_cast<CommandSink*>(view);
    setFocusPolicy(Qt::ClickFocus);
    show();
}

CMainPanelDlg::~CMainPanelDlg() {
    // The device is told that the program ends; no reply is waited for.
    ProtocolState& protocol = Protocol();
    protocol.lastCommand = command::kExit;
    if (protocol.deviceConnected) {
        comPort().WriteText(command::kExit);
    }
    if (mainView() == dynamic_cast<CommandSink*>(parentWidget())) {
        mainView() = nullptr;
    }
}

void CMainPanelDlg::RefreshPanel() {
    ++refreshCount_;
}

void CMainPanelDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    background_.Draw(painter, (width() - background_.GetWidth()) / 2,
                     (height() - background_.GetHeight()) / 2);
}

void CMainPanelDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc never close the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    MessageWindow<QWidget>::keyPressEvent(event);
}

} // namespace melvaro
