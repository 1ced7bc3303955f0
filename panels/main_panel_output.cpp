// The output section of the main panel: choosing the output shown, which
// share faders are switched on for it, the crossover lists and the phase.
#include "panels/main_panel_dlg.h"

#include "res/main_panel_ids.h"
#include "widgets/fader_ctrl.h"

namespace melvaro {

namespace ids = res::main_panel;

void CMainPanelDlg::SetUpOutputSection() {
    // The state of output 3, the bass output, shown at creation: it takes
    // neither the microphone nor the effect.
    for (int id : {ids::kShareEffectLeftFader, ids::kShareEffectRightFader, ids::kShareMicFader}) {
        if (auto* fader = Item<CFaderCtrl>(id))
            fader->SetEnabled(false);
    }
}

void CMainPanelDlg::OnOutputChoice(const panel::ChoiceRow&) {}

void CMainPanelDlg::OnListChange(int) {}

void CMainPanelDlg::RefreshOutputSection() {}

} // namespace melvaro
