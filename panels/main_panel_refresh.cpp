// RefreshPanel: the whole parameter block onto the panel's controls after it
// was replaced at once (a file, a read from the device). It sends nothing,
// and it leaves alone what belongs to the selectors (which tone set and
// output are chosen, which faders are switched on, whether the lists are
// enabled) and the exciter, which has no parameter.
#include "panels/main_panel_dlg.h"

#include <QComboBox>

namespace melvaro {

using panel::ChoiceGroup;

void CMainPanelDlg::RefreshChoice(ChoiceGroup group) {
    const std::optional<Field> field = panel::FieldOfGroup(group);
    if (!field)
        return;
    const std::uint8_t byte = ByteOf(*field);
    int count = 0;
    for (const panel::ChoiceRow& row : panel::Choices())
        count += row.group == group ? 1 : 0;
    if (count == 2) {
        // On/off choices: any byte but 0 is on.
        ShowChoice(group, byte != 0 ? 1 : 0);
    } else if (byte < count) {
        // A source number the panel has no picture for leaves the pictures alone.
        ShowChoice(group, byte);
    }
}

void CMainPanelDlg::RefreshPanel() {
    ++refreshCount_;
    // Faders and readouts, in the order microphone tone (chosen set),
    // feedback, microphone volume, effect volume (chosen program), input
    // volume, music tone, music volume, the chosen output's six faders.
    // Faders clamp to their range and readouts to theirs.
    for (const panel::FaderRow& row : panel::Faders())
        ShowFaderByte(row);
    RefreshChoice(ChoiceGroup::NoiseGate);
    RefreshChoice(ChoiceGroup::MusicSource);
    RefreshChoice(ChoiceGroup::Phase);
    for (const panel::ListRow& row : panel::Lists()) {
        if (auto* list = Item<QComboBox>(row.id))
            list->setCurrentIndex(ByteOf(row.field) < list->count() ? ByteOf(row.field) : -1);
    }
    RefreshOutputSection();
    UpdateAccessibleNames(); // the effect program may have changed
    // Last: the maximum fields, whose change handling may pull a volume
    // fader down to its maximum.
    RefreshButtons();
}

} // namespace melvaro
