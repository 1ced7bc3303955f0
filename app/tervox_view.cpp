/*
 * The constructor builds the device connection, credential store, room connection and file
 * commands in member order. It then adds the main panel, the tiled background and the status
 * strip, and loads the start-up file. Commands from the frame go to the room when it is active, or
 * for connect when it is connected or the port resolves to a venue address, and otherwise to the
 * device connection. The ConnectionHost and FileCommandsHost callbacks turn session events into
 * strip updates, panel refreshes and modal boxes. EndSession tears the room down before the
 * connection, and a second call returns at once.
 */
#include "app/tervox_view.h"

#include <QPainter>

#include <cstdio>

#include "app/keyring_store.h"
#include "app/link_mode_dlg.h"
#include "app/login_dlg.h"
#include "app/port_dlg.h"
#include "app/status_panel.h"
#include "app/texts.h"
#include "app/venue_room_link.h"
#include "panels/main_panel_dlg.h"
#include "platform/ui_services.h"
#include "ports/port_resolver.h"
#include "venue_link/venue_address.h"

namespace melvaro {
namespace {

// Tiled over the whole view by paintEvent; if it loads with no size, nothing is painted and the
// view is not marked opaque.
constexpr int kViewBackgroundBitmap = 131;

// Uses the explicit length, so the string_view needs no terminating zero.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

// The initialisers depend on the header's member order: the connection uses loop_, and the room
// takes the connection's session and credentials_. The files take the session's block, so
// credentials_ must exist before room_, and connection_ before both room_ and files_.
CTervoxView::CTervoxView(QWidget* parent, const std::string& currentFilePath,
                         std::unique_ptr<SessionLink> link)
    : MessageWindow<QWidget>(parent), connection_(std::in_place, *this, loop_, std::move(link)),
      credentials_(std::make_unique<CKeyringStore>()),
      room_(std::make_unique<CRoomConnection>(
          *this, connection_->Session(),
          [](RoomLinkObserver& observer) { return std::make_unique<CVenueRoomLink>(observer); },
          *credentials_)),
      files_(*this, connection_->Session().Block()) {
    // Set before LoadAtStartup below, which reads it.
    files_.currentFilePath = currentFilePath;
    mainPanel_ = new CMainPanelDlg(this, *room_);
    // The panel's size is taken once here; InitialUpdate and DisplayChange lay out with these
    // stored values.
    panelWidth_ = mainPanel_->width();
    panelHeight_ = mainPanel_->height();
    background_.LoadBitmapResource(kViewBackgroundBitmap);
    // The tiles cover every pixel of the view, so neither the frame nor the
    // scroll area fills its background beneath them first.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 background_.GetWidth() > 0 && background_.GetHeight() > 0);
    statusPanel_ = new CStatusPanel(this, QString::fromStdString(currentFilePath));
    statusPanel_->show();
    files_.LoadAtStartup();
}

// The pointer is nulled before EndSession so that ShowHoldings, which checks it, skips the deleted
// panel.
CTervoxView::~CTervoxView() {
    delete mainPanel_;
    mainPanel_ = nullptr;
    EndSession();
}

// The early return lets both the application's ExitInstance and this destructor call it. The room
// is reset first because it holds the session, and the timers die before the connection whose
// session they drive.
void CTervoxView::EndSession() {
    if (!connection_)
        return;
    // A room is left without a word to its device: the device stays with the service.
    room_.reset();
    // The device is told that the program ends; the session, going next,
    // sends it and stops its link before the loop it posts to goes away.
    connection_->Session().Farewell();
    loop_.Timers().KillAll();
    connection_.reset();
}

// A connected room reconnects to its own address. Otherwise the port number is resolved to a path,
// and a path that looks like a venue address opens a room instead of the cable.
void CTervoxView::OnConnect() {
    if (room_->Connected()) {
        room_->OnConnect(room_->Address());
        return;
    }
    const std::string port = ResolvePortPath(connection_->comPortNumber);
    if (venue_link::LooksLikeVenueAddress(port)) {
        room_->OnConnect(port);
    } else {
        connection_->OnConnect();
    }
}

void CTervoxView::OnDisconnect() {
    if (room_->Active()) {
        room_->OnDisconnect();
    } else {
        connection_->OnDisconnect();
    }
}

void CTervoxView::OnSaveToDevice() {
    if (room_->Active()) {
        room_->OnSaveToDevice();
    } else {
        connection_->OnSaveToDevice();
    }
}

// While a room is active, the resend command does nothing.
void CTervoxView::OnResendUnconfirmed() {
    if (!room_->Active()) {
        connection_->OnResendUnconfirmed();
    }
}

// Both pointers are checked, so these remain callable after EndSession has emptied them.
bool CTervoxView::Connected() const {
    return (room_ && room_->Connected()) || (connection_ && connection_->Connected());
}

bool CTervoxView::ExchangePending() const {
    return (room_ && room_->ExchangePending()) || (connection_ && connection_->ExchangePending());
}

// The continuation is handed to whichever connection is in use; the return value is that
// connection's answer.
bool CTervoxView::MayLeave(std::function<void()> goOn) {
    if (room_ && room_->Active()) {
        return room_->MayLeave(std::move(goOn));
    }
    return connection_->MayLeave(std::move(goOn));
}

// The room is switched to the new store before the old one is released by the move, so it never
// refers to a destroyed store.
void CTervoxView::SetCredentialStore(std::unique_ptr<venue_link::CredentialStore> store) {
    room_->SetCredentialStore(*store);
    credentials_ = std::move(store);
}

void CTervoxView::InitialUpdate(int desktopWidth, int desktopHeight) {
    Apply(InitialViewLayout(desktopWidth, desktopHeight, panelWidth_, panelHeight_));
}

void CTervoxView::DisplayChange(int desktopWidth, int desktopHeight) {
    Apply(DisplayChangeViewLayout(desktopWidth, desktopHeight, panelWidth_, panelHeight_));
}

// The raise calls keep the panel and the strip above the view's own painting.
void CTervoxView::Apply(const ViewLayout& layout) {
    mainPanel_->move(layout.panelX, layout.panelY);
    mainPanel_->raise();
    statusPanel_->move(layout.stripX, layout.stripY);
    statusPanel_->raise();
    // The scroll size is the least the view takes; in a larger client area the
    // frame stretches the view over all of it, so the tiles reach every edge.
    setMinimumSize(layout.scrollWidth, layout.scrollHeight);
}

// For example, a 1000-pixel-wide view with a 64-pixel bitmap draws at x = 0, 64, ..., 960: sixteen
// tiles, the last cut off at 40 pixels.
void CTervoxView::paintEvent(QPaintEvent*) {
    const int w = background_.GetWidth();
    const int h = background_.GetHeight();
    if (w <= 0 || h <= 0) {
        return;
    }
    QPainter painter(this);
    for (int y = 0; y < height(); y += h) {
        for (int x = 0; x < width(); x += w) {
            background_.Draw(painter, x, y);
        }
    }
}

void CTervoxView::ShowBusy(bool busy) {
    // On the frame only: the controls keep their own pointers, and the boxes
    // that end an exchange are windows of their own with the normal pointer.
    if (busy) {
        window()->setCursor(Qt::BusyCursor);
    } else {
        window()->unsetCursor();
    }
}

void CTervoxView::ErrorBox(std::string_view text, std::string_view title) {
    platform::Ui().MessageBox(window(), Q(text), Q(title), platform::BoxIcon::Error,
                              platform::BoxButtons::Ok);
}

// A failure that arrives while the modal box waits finds the flag set and is only logged. The box
// has no parent window.
void CTervoxView::LinkErrorBox(const std::string& text, const std::string& title) {
    if (linkBoxUp_) {
        Log("(not shown, another box is up) " + text);
        return;
    }
    linkBoxUp_ = true;
    platform::Ui().MessageBox(nullptr, QString::fromStdString(text), QString::fromStdString(title),
                              platform::BoxIcon::Error, platform::BoxButtons::Ok);
    linkBoxUp_ = false;
}

// One line per call on standard error.
void CTervoxView::Log(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void CTervoxView::ShowPortOnline(int portNumber) {
    statusPanel_->ShowPortOnline(portNumber);
}

void CTervoxView::ShowPortOffline() {
    statusPanel_->ShowPortOffline();
}

void CTervoxView::ShowMessage(std::string_view text, bool good) {
    statusPanel_->ShowMessage(Q(text), good);
}

void CTervoxView::ShowFile(std::string_view text) {
    statusPanel_->ShowFile(Q(text));
}

// When not connected, both counts are zero and the flags are empty, so the strip hides its
// counters and the panel clears its marks.
void CTervoxView::ShowHoldings(const Holdings& holdings, bool connected) {
    // Made before the panel and the strip: a file loaded at start-up tells
    // its holdings while the view is still being made.
    if (statusPanel_ != nullptr) {
        statusPanel_->ShowHoldings(connected ? holdings.Unconfirmed() : 0,
                                   connected ? holdings.Unstored() : 0);
    }
    if (mainPanel_ != nullptr) {
        mainPanel_->MarkUnconfirmed(connected ? holdings.unconfirmed : Holdings::Flags{});
    }
}

// The %1 takes the count, for example 3. Yes stores first, No leaves, and Cancel or closing the
// box stays.
ConnectionHost::LeaveAnswer CTervoxView::AskStoreBeforeLeaving(int unstored) {
    const QString text = Q(texts::kStoreBeforeLeaving).arg(unstored);
    switch (platform::Ui().MessageBox(window(), text, Q(texts::kTitleProgram),
                                      platform::BoxIcon::Question,
                                      platform::BoxButtons::YesNoCancel)) {
    case platform::BoxAnswer::Yes:
        return LeaveAnswer::StoreFirst;
    case platform::BoxAnswer::No:
        return LeaveAnswer::Leave;
    default:
        return LeaveAnswer::Stay;
    }
}

void CTervoxView::ShowRoomOnline(const std::string& title) {
    statusPanel_->ShowRoomOnline(QString::fromStdString(title));
}

// A cancelled dialog gives no login; the user name and password are passed on as UTF-8 strings.
std::optional<ConnectionHost::Login> CTervoxView::AskLogin(const std::string& origin,
                                                           const std::string& problem) {
    CLoginDlg dialog(window(), QString::fromStdString(origin), QString::fromStdString(problem));
    if (platform::Ui().RunModal(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return Login{dialog.User().toStdString(), dialog.Password().toStdString()};
}

// The origin fills %1 and the fingerprint %2; only a Yes answer accepts.
bool CTervoxView::AskAcceptCertificate(const std::string& origin, const std::string& fingerprint) {
    const QString text =
        Q(texts::kCertificateBox)
            .arg(QString::fromStdString(origin), QString::fromStdString(fingerprint));
    return platform::Ui().MessageBox(window(), text, Q(texts::kTitleCertificate),
                                     platform::BoxIcon::Warning,
                                     platform::BoxButtons::YesNo) == platform::BoxAnswer::Yes;
}

void CTervoxView::RefreshPanel() {
    mainPanel_->RefreshPanel();
}

// The dialog starts at mode 0 each time; cancelling gives no mode.
std::optional<int> CTervoxView::AskLinkMode() {
    CLinkModeDlg dialog(window());
    dialog.m_mode = 0;
    if (platform::Ui().RunModal(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.m_mode;
}

// The dialog opens at the current index; cancelling gives no index.
std::optional<int> CTervoxView::AskPortIndex(int currentIndex) {
    CPortDlg dialog(window());
    dialog.m_index = currentIndex;
    if (platform::Ui().RunModal(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.m_index;
}

// For example, "Parameters File(*.vpz)|*.vpz||" splits into two parts; the name already ends in
// "(*.vpz)", so the result is "Parameters File(*.vpz)". A name left without patterns at the end is
// dropped by the loop bound.
QString CTervoxView::DialogFilter(std::string_view filter) {
    // "Name|patterns|Name|patterns||" becomes "Name (patterns);;Name (patterns)";
    // a name that already ends in its patterns in brackets is kept as it is.
    const QStringList parts = Q(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString& patterns = parts[i + 1];
        out << (name.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'))
                    ? name
                    : name + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}

std::optional<std::string> CTervoxView::AskOpenPath() {
    const auto path =
        platform::Ui().OpenFileName(nullptr, {}, {}, DialogFilter(texts::kFileFilter));
    if (!path) {
        return std::nullopt;
    }
    return path->toStdString();
}

// The dialog has no parent window; a name typed without a suffix gets "vpz".
std::optional<std::string> CTervoxView::AskSavePath() {
    const auto path = platform::Ui().SaveFileName(nullptr, {}, {}, DialogFilter(texts::kFileFilter),
                                                  QStringLiteral("vpz"));
    if (!path) {
        return std::nullopt;
    }
    return path->toStdString();
}

} // namespace melvaro
