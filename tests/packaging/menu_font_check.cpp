// Lays out every caption of the program's menu bar in the menu bar's own font,
// after the program's own start-up font set-up, and says whether each glyph
// came from a font: a character no font has is drawn as a box (glyph 0). The
// package test runs it with fontconfig limited to the fonts of the package's
// dependencies. Prints what it found; exits 0 when there is no box and the
// Chinese captions use a face the program names.
#include <QApplication>
#include <QGlyphRun>
#include <QMenu>
#include <QMenuBar>
#include <QRawFont>
#include <QTextLayout>

#include <cstdio>

#include "app/main_frame.h"
#include "platform/fonts.h"
#include "platform/platform_init.h"

namespace {

struct Outcome {
    int boxes = 0;
    QStringList families;
};

Outcome LayOut(const QString& caption, const QFont& font) {
    QString text = caption.section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Outcome outcome;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            outcome.boxes += glyph == 0 ? 1 : 0;
        outcome.families << run.rawFont().familyName();
    }
    return outcome;
}

bool HasCjk(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    melvaro::platform::Initialize();
    melvaro::CMainFrame frame;
    const QStringList named = melvaro::platform::CjkFamilies();

    int failures = 0;
    int checked = 0;
    for (QAction* top : frame.menuBar()->actions()) {
        QStringList captions{top->text()};
        if (QMenu* menu = top->menu()) {
            for (QAction* item : menu->actions()) {
                if (!item->isSeparator())
                    captions << item->text();
            }
        }
        for (const QString& caption : captions) {
            const QFont font =
                caption == top->text() ? frame.menuBar()->font() : top->menu()->font();
            const Outcome outcome = LayOut(caption, font);
            bool named_face = !HasCjk(caption);
            for (const QString& family : outcome.families)
                named_face = named_face || named.contains(family);
            const bool good = outcome.boxes == 0 && named_face;
            failures += good ? 0 : 1;
            ++checked;
            std::printf("%s %s: %d boxes, %s\n", good ? "ok  " : "FAIL", qPrintable(caption),
                        outcome.boxes, qPrintable(outcome.families.join(QStringLiteral(", "))));
        }
    }
    std::printf("%d captions, %d with boxes or an unnamed face\n", checked, failures);
    return checked > 0 && failures == 0 ? 0 : 1;
}
