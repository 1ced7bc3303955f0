/*
 * Starts the Qt application and the platform, draws pictures for any bitmaps the resources lack
 * before the window is created, then shows the gallery with its showcase fader focused. Without
 * --screenshot it runs the event loop; with it, it waits for that focus, grabs the window and
 * saves it as a PNG.
 */
#include "gallery/gallery_window.h"
#include "gallery/stand_in_art.h"

#include "platform/platform_init.h"
#include "widgets/fader_ctrl.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: melvaro-gallery [--screenshot FILE.png]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        // --screenshot as the last argument, like any unknown argument, prints the usage and exits
        // with 2; --help or -h prints it and exits with 0.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Usage(), 0;
        else
            return Usage();
    }
    // A screenshot is rendered off screen: no display needed.
    if (screenshot != nullptr && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    melvaro::platform::Initialize();
    const int standIns = melvaro::gallery::RegisterStandInArt();
    if (standIns > 0)
        std::fprintf(stderr, "melvaro-gallery: %d pictures missing, drawn stand-ins shown\n",
                     standIns);

    melvaro::gallery::GalleryWindow window;
    window.show();
    window.activateWindow();
    // ShowcaseFader may be null, and then nothing is given the focus.
    if (auto* fader = window.ShowcaseFader())
        fader->setFocus(Qt::OtherFocusReason);

    if (screenshot == nullptr)
        return app.exec();

    // Let the window become active so that the focused fader shows its focus rectangle.
    (void)QTest::qWaitFor(
        [&] { return window.ShowcaseFader() == nullptr || window.ShowcaseFader()->hasFocus(); },
        2000);
    // After at most 2000 ms the grab is taken whether or not the focus arrived; pending events
    // such as paints run first.
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(screenshot), "PNG")) {
        std::fprintf(stderr, "melvaro-gallery: cannot write %s\n", screenshot);
        return 1;
    }
    return 0;
}
