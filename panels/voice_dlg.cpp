/*
 * Builds the vocal removal panel from the voice choice rows and the voice panel template.
 */
#include "panels/voice_dlg.h"

#include "res/templates.h"

namespace melvaro {

CVoiceDlg::CVoiceDlg(QWidget* owner, LiveControl& sendPath, ParameterBlock& block)
    : CChoicePanelDlg(panel::VoiceChoices(), res::VoicePanelTemplate(), owner, sendPath, block) {}

} // namespace melvaro
