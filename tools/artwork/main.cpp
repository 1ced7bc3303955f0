// melvaro-artwork: draws the program's bitmaps, cursor and icon from the same
// dialog templates the panels are built from, and writes them into res/.
//
//   QT_QPA_PLATFORM=offscreen melvaro-artwork --out <repo>/res [--preview <dir>]

#include "artwork.h"

#include "res/templates.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Draws the Melvaro artwork into res/");
    parser.addHelpOption();
    const QCommandLineOption out("out", "The res/ folder to write into.", "dir");
    const QCommandLineOption preview("preview", "Also write PNG previews here.", "dir");
    parser.addOption(out);
    parser.addOption(preview);
    parser.process(app);
    if (!parser.isSet(out)) {
        std::fprintf(stderr, "melvaro-artwork: --out <res folder> is required\n");
        return 2;
    }

    using namespace melvaro;
    artwork::BitmapSink sink(parser.value(out), parser.value(preview));
    artwork::DrawSmallArt(sink);
    artwork::DrawMainPanel(sink);
    artwork::DrawEffectPanel(sink);
    sink.AddPreview("main-panel.png", artwork::ComposePanel(sink, res::MainPanelTemplate(), 132));
    sink.AddPreview("effect-panel.png",
                    artwork::ComposePanel(sink, res::EffectPanelTemplate(), 192));

    // Every bitmap with a design size must have been drawn.
    int missing = 0;
    for (int id : artwork::DesignSizes().keys())
        if (!sink.Written().contains(id)) {
            std::fprintf(stderr, "melvaro-artwork: bitmap %d was not drawn\n", id);
            ++missing;
        }
    for (const QString& error : sink.Errors())
        std::fprintf(stderr, "melvaro-artwork: %s\n", qPrintable(error));
    if (missing || !sink.Errors().isEmpty())
        return 1;
    std::printf("melvaro-artwork: %lld bitmaps written to %s\n",
                static_cast<long long>(sink.Written().size()),
                qPrintable(QDir(parser.value(out)).absolutePath()));
    return 0;
}
