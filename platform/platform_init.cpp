/*
 * Sets the process up for the layer in a fixed order: the font substitutions, the application
 * font, then Qt's Chinese translations, which are installed at most once.
 */
#include "platform/platform_init.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/fonts.h"

namespace melvaro::platform {

void Initialize() {
    InstallFontSubstitutions();
    InstallApplicationFont();
    InstallQtTranslations();
}

bool InstallQtTranslations() {
    static QTranslator* installed = nullptr;
    // A failed load leaves this null, so a later call tries again.
    if (installed != nullptr) {
        return true;
    }
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The application owns the translator, which lives until the application is destroyed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Dates and sizes in the file dialogs in the same language.
    QLocale::setDefault(chinese);
    installed = translator;
    return true;
}

} // namespace melvaro::platform
