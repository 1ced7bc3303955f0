#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace melvaro::platform {

// The window-skinning kit the program starts with four calls: initialise,
// load the skin resource, skin the main frame, name the dialogs' skin object.
// The skin is a style sheet compiled in under ":/<type>/<name>"; it gives the
// frame, its menus, message boxes, file dialogs and every dialog one look.
bool InitSkinMagicLib();
bool LoadSkinFromResource(const QString& type, const QString& name);
bool SetWindowSkin(QWidget* window, const QString& skinObject);
bool SetDialogSkin(const QString& skinObject);

// The loaded skin's style sheet (empty before LoadSkinFromResource).
QString CurrentSkin();

// The closed height the plain style (the skin's style without its sheet)
// gives a list box: the height of lists that were measured before the skin
// went on, which the sheet dresses without resizing them.
int UnskinnedComboHeight(const QComboBox& combo);

} // namespace melvaro::platform
