#pragma once

#include "platform/control_binder.h"

namespace melvaro {

// A binder that makes the program's own control classes for the template
// kinds that stand for them: CFaderCtrl for faders, CSegmentDisplay for
// readouts, CHandStatic for clickable pictures, CImageButton for picture
// buttons and CNumberEdit for number fields. A panel adds id bindings of its
// own on top where one control needs another class.
platform::ControlBinder WidgetBinder();

} // namespace melvaro
