// The buttons and fields of the main panel: music source, noise gate,
// exciter, the two maximum-volume fields and the buttons that open the
// effect, voice and pitch panels.
#include "panels/main_panel_dlg.h"

namespace melvaro {

void CMainPanelDlg::SetUpMaximumFields() {}

void CMainPanelDlg::OnButtonChoice(const panel::ChoiceRow&) {}

void CMainPanelDlg::OnMaximumChange(int) {}

void CMainPanelDlg::OnMaximumKillFocus(int) {}

void CMainPanelDlg::OnImageButton(int) {}

void CMainPanelDlg::RefreshButtons() {}

} // namespace melvaro
