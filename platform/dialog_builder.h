#pragma once

#include "platform/control_binder.h"
#include "platform/dialog_template.h"

#include <QRect>
#include <QWidget>

#include <vector>

namespace melvaro::platform {

// A template rectangle in pixels: one dialog unit is kPixelsPerDialogUnit pixels.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy);

// Lays a template out on a dialog window: client size, caption, font, and every
// control in template order (which is also the tab order), each at its place,
// with its id, text, picture, visibility and enabled state. Bound controls come
// from the binder; the others are plain Qt controls (StaticControl for texts,
// pictures and icons, QLineEdit, QPushButton, QRadioButton, QCheckBox,
// QGroupBox, QComboBox). Whatever their class, controls report to the dialog as
// WM_COMMAND: buttons BN_CLICKED, edits EN_CHANGE and EN_KILLFOCUS, combo boxes
// CBN_SELCHANGE, notifying statics STN_CLICKED. Returns the controls in order.
std::vector<QWidget*> CreateDialogControls(QWidget& dialog, const DialogTemplate& dialogTemplate,
                                           const ControlBinder& binder = {});

} // namespace melvaro::platform
