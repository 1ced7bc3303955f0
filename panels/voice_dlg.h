#pragma once

#include "panels/choice_panel_dlg.h"

namespace melvaro {

// The vocal removal (template 209): "关闭", "左", "右", "左--右", sent as
// "{voic" with the stored value itself.
class CVoiceDlg : public CChoicePanelDlg {
    Q_OBJECT
public:
    CVoiceDlg(QWidget* owner, LiveControl& sendPath, ParameterBlock& block);
};

} // namespace melvaro
