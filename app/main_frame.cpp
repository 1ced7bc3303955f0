/*
 * Turns the resource menu and accelerator tables into actions and shortcuts, and each of them
 * calls OnCommand with its id. OnCommand checks the enable rule again and then dispatches to the
 * view. The enable state comes from IsCommandEnabled, fed with the view's connected and pending
 * flags. UpdateCommandUI applies it again whenever a menu opens, the view emits StateChanged or a
 * command has run. Closing asks the view first, and a refused close may be repeated later from the
 * view's callback.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>

#include "app/about_dlg.h"
#include "app/command_ids.h"
#include "app/tervox_view.h"
#include "device/protocol_state.h"
#include "platform/resources.h"
#include "platform/ui_services.h"
#include "res/menus.h"

namespace melvaro {
namespace {
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
} // namespace

CMainFrame::CMainFrame() {
    setWindowIcon(platform::LoadIcon(128));
    BuildMenu();
    BuildAccelerators();
    scroller_ = new QScrollArea(this);
    scroller_->setWidgetResizable(true); // the view fills the client area beyond its scroll size
    scroller_->setFrameShape(QFrame::NoFrame);
    setCentralWidget(scroller_);
}

void CMainFrame::BuildMenu() {
    for (const res::Menu& menu : res::MainMenu()) {
        QMenu* popup = menuBar()->addMenu(Q(menu.text));
        for (const res::MenuItem& item : menu.items) {
            // An id of 0 marks a separator, and no action is stored for it.
            if (item.id == 0) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(Q(item.text));
            // Grayed is only the start state, because the first UpdateCommandUI overwrites it with
            // IsEnabled.
            action->setEnabled(!item.grayed);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            // Only menu items are kept in actions_, so UpdateCommandUI changes menu entries only,
            // while accelerators are checked when they fire.
            actions_[id] = action;
        }
        connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    }
}

void CMainFrame::BuildAccelerators() {
    for (const res::Accelerator& accelerator : res::MainAccelerators()) {
        auto* shortcut =
            new QShortcut(QKeySequence(Q(accelerator.keys), QKeySequence::PortableText), this);
        // WindowShortcut lets the key fire anywhere in the main window, including over the view.
        shortcut->setContext(Qt::WindowShortcut);
        const int id = accelerator.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { OnCommand(id); });
    }
}

void CMainFrame::SetView(CTervoxView* view) {
    view_ = view;
    scroller_->setWidget(view);
    connect(view, &CTervoxView::StateChanged, this, &CMainFrame::UpdateCommandUI);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Passes the primary screen's new width and height to the view whenever its geometry
        // changes.
        connect(screen, &QScreen::geometryChanged, view, [view](const QRect& geometry) {
            view->DisplayChange(geometry.width(), geometry.height());
        });
    }
    UpdateCommandUI();
}

QWidget* CMainFrame::ViewParent() const {
    return scroller_->viewport();
}

QAction* CMainFrame::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

bool CMainFrame::IsEnabled(int id) const {
    const bool pending = view_ != nullptr && view_->ExchangePending();
    const bool connected = view_ != nullptr && view_->Connected();
    return IsCommandEnabled(id, connected, pending);
}

void CMainFrame::UpdateCommandUI() {
    for (const auto& [id, action] : actions_) {
        action->setEnabled(IsEnabled(id));
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // leaving_ skips the view's question on the deferred second close; without it MayLeave would
    // be consulted again for that close.
    const bool mayClose = leaving_ || view_ == nullptr || view_->MayLeave([this] {
        // Out of the session's event: the close takes the window down.
        QTimer::singleShot(0, this, [this] {
            leaving_ = true;
            close();
        });
    });
    if (mayClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool CMainFrame::OnCommand(int id) {
    // Checked here as well as on the menu: an accelerator may come while the
    // menu still shows an older state.
    if (!IsEnabled(id)) {
        // False tells the caller that a disabled command was dropped.
        return false;
    }
    switch (id) {
    case ID_FILE_OPEN:
        view_->OnFileOpen();
        break;
    case ID_FILE_SAVE_AS:
        view_->OnFileSaveAs();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_COMM_CONNECT:
        view_->OnConnect();
        break;
    case ID_COMM_DISCONNECT:
        view_->OnDisconnect();
        break;
    case ID_COMM_SAVE_TO_DEVICE:
        view_->OnSaveToDevice();
        break;
    case ID_COMM_PORT_SETTINGS:
        view_->OnPortSettings();
        break;
    case ID_COMM_RESEND_UNCONFIRMED:
        view_->OnResendUnconfirmed();
        break;
    case ID_APP_ABOUT: {
        CAboutDlg about(this);
        platform::Ui().RunModal(about);
        break;
    }
    case ID_FILE_NEW: // a new, empty document: the view is only laid out again
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Lays the view out again with the primary screen's current width and height; with no
            // screen nothing happens.
            view_->InitialUpdate(screen->geometry().width(), screen->geometry().height());
        }
        break;
    default:
        break; // the framework's other keys do nothing of their own here
    }
    // The command may have changed the connected or pending state, so the enable state is
    // refreshed.
    UpdateCommandUI();
    return true;
}

} // namespace melvaro
