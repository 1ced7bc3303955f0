#pragma once

namespace melvaro::platform {

// Everything the layer sets up once per process, after the QApplication exists
// and before the first window: the font substitutions and Qt's own Chinese
// texts.
void Initialize();

// Loads Qt's Chinese translations (Debian's qt6-translations-l10n), so that
// file dialogs, their questions and the standard buttons speak the program's
// language. False when they are not installed: Qt's texts stay English.
bool InstallQtTranslations();

} // namespace melvaro::platform
