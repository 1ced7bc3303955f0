#pragma once

#include "panels/choice_panel_dlg.h"

namespace melvaro {

// The key shift (template 210): "b4" to "b1", "RST", "#1" to "#4", sent as
// "{pitc" with the stored value itself.
class CPitchDlg : public CChoicePanelDlg {
    Q_OBJECT
public:
    CPitchDlg(QWidget* owner, LiveControl& sendPath, ParameterBlock& block);
};

} // namespace melvaro
