// RefreshPanel: the whole parameter block onto the panel's controls after it
// was replaced at once (a file, a read from the device). It sends nothing.
#include "panels/main_panel_dlg.h"

namespace melvaro {

void CMainPanelDlg::RefreshPanel() {
    ++refreshCount_;
    for (const panel::FaderRow& row : panel::Faders())
        ShowFaderByte(row);
    RefreshButtons();
    RefreshOutputSection();
}

} // namespace melvaro
