#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

namespace melvaro::platform {

// The window-skinning kit the program starts with four calls: initialise,
// load the skin resource, skin the main frame, name the dialogs' skin object.
// The skin is a style sheet compiled in under ":/<type>/<name>"; it gives the
// frame, its menus, message boxes, file dialogs and every dialog one look.
// Once loaded, every dialog is dressed with the whole sheet from its first
// child on, and every standard control outside a dialog (menu bar, menu,
// button, list, edit box, scroll bar) with the rules that reach it when it is
// first shown; the main window takes the colours of its skin object's rule as
// its palette.
bool InitSkinMagicLib();
bool LoadSkinFromResource(const QString& type, const QString& name);
bool SetWindowSkin(QWidget* window, const QString& skinObject);
bool SetDialogSkin(const QString& skinObject);
// Windows and controls made from now on are not dressed (tests).
void UnloadSkin();

// Dresses a control outside a dialog now rather than when it is first shown:
// for a list, whose dropped list takes its form from the style it is made with.
void DressControl(QWidget* control);

// The rules of the loaded skin that reach a control of this class, and those
// for the classes named in alsoFor (e.g. "QToolTip"): for a control that sets
// a style sheet of its own, which the skin would not dress. Empty without a skin.
QString SkinRulesFor(const QWidget& control, const QStringList& alsoFor = {});

// The loaded skin's style sheet (empty before LoadSkinFromResource).
QString CurrentSkin();

// The closed height the plain style (the skin's style without its sheet)
// gives a list box: the height of lists that were measured before the skin
// went on, which the sheet dresses without resizing them.
int UnskinnedComboHeight(const QComboBox& combo);

} // namespace melvaro::platform
