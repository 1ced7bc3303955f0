#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main_frame.h"
#include "app/tervox_app.h"
#include "app/tervox_view.h"
#include "platform/platform_init.h"
#include "platform/resources.h"
#include "res/string_table.h"

namespace {

class FirstPaintQuit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

const char kUsage[] =
    "Usage: melvaro [--demo] [FILE.vpz]\n"
    "\n"
    "Controls the karaoke pre-amplifier on a serial port. FILE.vpz, when given, is\n"
    "loaded at start-up.\n"
    "\n"
    "  --demo    start melvaro-sim, the virtual pre-amplifier, and use it as COM1\n"
    "  --help    show this text\n"
    "\n"
    "Serial ports: COM1 to COM9 (chosen under 通讯 > 通讯端口设置) are names. COMn is\n"
    "  1. the device in the environment variable MELVARO_COMn, when set;\n"
    "  2. else the settings entry ports/COMn (set by 选择设备 in that dialog) in\n"
    "     ~/.config/melvaro/melvaro.conf, e.g.\n"
    "       [ports]\n"
    "       COM1=/dev/ttyUSB0\n"
    "  3. else /dev/ttyS<n-1>.\n"
    "Any tty works: /dev/ttyUSB0, /dev/ttyACM0, /dev/serial/by-id/..., a pseudo-terminal.\n"
    "Opening a real port needs membership of the dialout group.\n"
    "A device on the network behind ser2net: tcp://HOST:PORT (raw) or\n"
    "rfc2217://HOST:PORT (the line set by Melvaro), wherever a device goes.\n";

const char kNoDisplayHint[] =
    "Melvaro is a desktop program: start it in a graphical session, or for a\n"
    "trial without one under a virtual display: xvfb-run -a melvaro --demo\n";

// Qt ends the process with abort() from inside the QApplication constructor
// when it cannot reach the window system; say why and end with 1 instead.
QtMessageHandler qtHandler = nullptr;

void NoWindowSystemHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type != QtFatalMsg) {
        if (qtHandler != nullptr) {
            qtHandler(type, context, message);
        }
        return;
    }
    // Qt's own fatal text suggests reinstalling; the warnings before it name
    // the real cause.
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "melvaro: cannot open the display \"%s\"\n\n%s", display ? display : "",
                 kNoDisplayHint);
    std::fflush(stderr);
    std::_Exit(1);
}

bool HasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    melvaro::CTervoxApp::Options options;
    bool exitAfterPaint = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--demo") == 0) {
            options.demo = true;
        } else if (std::strcmp(argv[i], "--exit-after-paint") == 0) {
            exitAfterPaint = true; // for start-up timing
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "melvaro: unknown option %s\n\n%s", argv[i], kUsage);
            return 2;
        } else if (options.file.isEmpty()) {
            options.file = QString::fromLocal8Bit(argv[i]);
        } else {
            std::fprintf(stderr, "melvaro: only one file may be named\n\n%s", kUsage);
            return 2;
        }
    }

    if (!HasDisplay()) {
        std::fprintf(stderr, "melvaro: no display (DISPLAY is not set)\n\n%s", kNoDisplayHint);
        return 1;
    }
    qtHandler = qInstallMessageHandler(NoWindowSystemHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(qtHandler);
    melvaro::platform::Initialize();
    melvaro::platform::SetStringTable(melvaro::res::StringTable());

    melvaro::CTervoxApp app;
    if (!app.InitInstance(options)) {
        return 1;
    }
    if (exitAfterPaint && app.View() != nullptr) {
        // Start-up timing: ends once the view has painted for the first time.
        app.View()->installEventFilter(new FirstPaintQuit(&application));
    }
    const int code = application.exec();
    // Taking the window's ~140 controls and the application down one by one
    // costs as much as a tenth of the start and shows nobody anything. Once
    // the program has done what it owes at its end, the process ends as it
    // stands, unless it holds the clipboard or the selection: the window
    // system's side hands those to a clipboard manager as it goes down.
    if (QClipboard* clipboard = QGuiApplication::clipboard();
        !clipboard->ownsClipboard() && !clipboard->ownsSelection()) {
        app.ExitInstance();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
