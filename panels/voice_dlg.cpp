#include "panels/voice_dlg.h"

#include "res/templates.h"

namespace melvaro {

CVoiceDlg::CVoiceDlg(QWidget* owner, LiveSendPath& sendPath, ParameterBlock& block)
    : CChoicePanelDlg(panel::VoiceChoices(), res::VoicePanelTemplate(), owner, sendPath, block) {}

} // namespace melvaro
