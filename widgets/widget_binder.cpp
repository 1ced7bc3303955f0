/*
 * Builds a fresh control binder on each call by tying five template control kinds to the program's
 * own widget classes, one BindKind call per kind.
 */
#include "widgets/widget_binder.h"

#include "widgets/fader_ctrl.h"
#include "widgets/hand_static.h"
#include "widgets/image_button.h"
#include "widgets/number_edit.h"
#include "widgets/segment_display.h"

namespace melvaro {

platform::ControlBinder WidgetBinder() {
    using platform::ControlKind;
    platform::ControlBinder binder;
    binder.BindKind<CFaderCtrl>(ControlKind::Fader);
    binder.BindKind<CSegmentDisplay>(ControlKind::Readout);
    binder.BindKind<CHandStatic>(ControlKind::HandPicture);
    binder.BindKind<CImageButton>(ControlKind::ImageButton);
    binder.BindKind<CNumberEdit>(ControlKind::NumberField);
    // Returned by value, so callers extend their own copy.
    return binder;
}

} // namespace melvaro
