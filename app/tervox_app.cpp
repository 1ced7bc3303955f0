#include "app/tervox_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/main_frame.h"
#include "app/port_dlg.h"
#include "app/tervox_view.h"
#include "platform/resources.h"
#include "platform/skin_magic.h"
#include "platform/ui_services.h"
#include "ports/port_resolver.h"

namespace melvaro {
namespace {

// Earlier versions kept the settings under the framework's registry key
// name, which is no folder a user looks for. The file moves once; where
// both exist the new one counts and the old one is left alone.
void MoveEarlierSettings() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const auto file = [&](const char* organisation, const char* application) {
        return config + QLatin1Char('/') + QString::fromLatin1(organisation) + QLatin1Char('/') +
               QString::fromLatin1(application) + QStringLiteral(".conf");
    };
    const QString now = file(CTervoxApp::kOrganisation, CTervoxApp::kApplication);
    const QString earlier = file(CTervoxApp::kEarlierOrganisation, CTervoxApp::kEarlierApplication);
    if (QFileInfo::exists(now) || !QFileInfo::exists(earlier))
        return;
    if (QDir().mkpath(QFileInfo(now).path()) && QFile::rename(earlier, now))
        QDir().rmdir(QFileInfo(earlier).path()); // only when nothing else is in it
}

} // namespace

CTervoxApp::CTervoxApp() = default;

CTervoxApp::~CTervoxApp() {
    ExitInstance();
    frame_.reset();
}

void CTervoxApp::ExitInstance() {
    if (CTervoxView* view = View())
        view->EndSession(); // says goodbye to the device and stops the link
    SetPortSettingsLookup({});
    demo_.Stop();
}

CTervoxView* CTervoxApp::View() const {
    return frame_ ? frame_->View() : nullptr;
}

bool CTervoxApp::StartDemo() {
    const std::string simulator = CDemoDevice::FindSimulator();
    std::string error = simulator.empty() ? "melvaro-sim was not found" : std::string();
    // The frame logs stay a week under the user's state folder; where that
    // cannot be made, in the temporary folder.
    const auto now = std::filesystem::file_time_type::clock::now();
    std::string folderError;
    std::filesystem::path log = CDemoDevice::PrepareLog(CDemoDevice::LogFolder(), now, folderError);
    if (log.empty()) {
        std::fprintf(stderr, "melvaro: cannot keep the demo log in %s\n", folderError.c_str());
        const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        log = CDemoDevice::PrepareLog(temp.toStdString(), now, folderError);
    }
    if (error.empty() && log.empty()) {
        error = "no folder for the frame log: " + folderError;
    }
    if (!error.empty() || !demo_.Start(simulator, log.string(), error)) {
        platform::Ui().MessageBox(nullptr, QString::fromStdString("melvaro-sim: " + error),
                                  QStringLiteral("Melvaro"), platform::BoxIcon::Error,
                                  platform::BoxButtons::Ok);
        return false;
    }
    // For this run COM1 is the simulator, whatever the settings say.
    ::setenv("MELVARO_COM1", demo_.DevicePath().c_str(), 1);
    std::fprintf(stderr, "melvaro: demo device on %s (COM1), frames logged to %s\n",
                 demo_.DevicePath().c_str(), log.c_str());
    return true;
}

bool CTervoxApp::InitInstance(const Options& options) {
    // 1. Sockets need no start-up here.
    // 2. Settings in ~/.config/melvaro/; the link asks them for the device
    //    path of a port.
    MoveEarlierSettings();
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
    SetPortSettingsLookup([](std::string_view key) -> std::optional<std::string> {
        const QVariant value =
            QSettings().value(QString::fromUtf8(key.data(), static_cast<int>(key.size())));
        if (!value.isValid() || value.toString().isEmpty()) {
            return std::nullopt;
        }
        return value.toString().toStdString();
    });
    if (options.demo && !StartDemo()) {
        return false;
    }
    // 4. The file named on the command line, before any window exists.
    if (!options.file.isEmpty()) {
        currentFilePath_ = options.file.toStdString();
    }
    // The skin's style, palette and style sheet go on before any window is
    // made, so that each window is dressed once, as it is first shown.
    platform::InitSkinMagicLib();
    platform::LoadSkinFromResource(QStringLiteral("SKINMAGIC"), QStringLiteral("DEFAULT"));
    // 5. Frame, view, panels; the view loads the start-up file while it is made.
    frame_ = std::make_unique<CMainFrame>();
    // 6. The skin objects of the frame and of every dialog, before the view:
    //    the frame's colours reach the view's controls as they are made.
    platform::SetWindowSkin(frame_.get(), QStringLiteral("MainFrame"));
    platform::SetDialogSkin(QStringLiteral("Dialog"));
    auto* view = new CTervoxView(frame_->ViewParent(), currentFilePath_);
    frame_->SetView(view);
    // The port chosen in an earlier run; in the demo COM1 is the simulator.
    view->Connection().comPortNumber = options.demo ? 1 : CPortDlg::SavedPortNumber();
    if (!options.file.isEmpty() && QFileInfo(options.file).isFile()) {
        recentFiles_.Add(options.file);
    }
    // 7. The shell knows .vpz files from the installed desktop entry and MIME type.
    // 8. The view's layout for this desktop.
    const QRect desktop = QGuiApplication::primaryScreen()
                              ? QGuiApplication::primaryScreen()->geometry()
                              : QRect(0, 0, 1024, 768);
    view->InitialUpdate(desktop.width(), desktop.height());
    // 9. Shown maximised with the title.
    frame_->setWindowTitle(QString::fromUtf8(kTitle));
    if (options.show) {
        // Without a window manager "maximised" means nothing: fill the screen anyway.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            frame_->setGeometry(screen->availableGeometry());
        }
        frame_->showMaximized();
    }
    return true;
}

} // namespace melvaro
