/*
 * Builds the key shift panel from the pitch choice rows and the pitch panel template.
 */
#include "panels/pitch_dlg.h"

#include "res/templates.h"

namespace melvaro {

CPitchDlg::CPitchDlg(QWidget* owner, LiveControl& sendPath, ParameterBlock& block)
    : CChoicePanelDlg(panel::PitchChoices(), res::PitchPanelTemplate(), owner, sendPath, block) {}

} // namespace melvaro
