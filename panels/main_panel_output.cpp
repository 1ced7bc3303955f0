// The output section of the main panel: choosing the output shown, which
// share faders are switched on for it, the crossover lists and the phase.
#include "panels/main_panel_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include "panels/output_switches.h"
#include "res/main_panel_ids.h"
#include "widgets/fader_ctrl.h"

namespace melvaro {
namespace {

using panel::ChoiceGroup;

// Switches the share faders and the crossover lists to what `output` takes.
void ApplyOutputSwitches(const CMainPanelDlg& dlg, int output) {
    for (const panel::FaderRow& row : panel::Faders()) {
        if (FactsOf(row.field).repeat != Repeat::OutputChannel)
            continue;
        if (auto* fader = dlg.Item<CFaderCtrl>(row.id))
            fader->SetEnabled(panel::ShareSwitchedOn(output, row.id));
    }
    for (const panel::ListRow& row : panel::Lists()) {
        if (auto* list = dlg.Item<QComboBox>(row.id))
            list->setEnabled(panel::ListsEnabled(output));
    }
}

} // namespace

void CMainPanelDlg::SetUpOutputSection() {
    for (const panel::ListRow& row : panel::Lists()) {
        auto* list = Item<QComboBox>(row.id);
        if (list == nullptr)
            continue;
        // The lists show their points in the application's font, not in the
        // panel's larger one, in a box as high as the panel's font makes it.
        list->setFont(QApplication::font());
        // A screen reader on Linux reads a list's current text as its name and
        // what the list sets from a label; the caption is printed on the
        // background, so the label stays hidden.
        auto* label = new QLabel(
            QString::fromUtf8(row.caption.data(), static_cast<qsizetype>(row.caption.size())),
            this);
        label->hide();
        label->setBuddy(list);
        for (std::string_view text : FactsOf(row.field).words)
            list->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        const std::uint8_t byte = ByteOf(row.field);
        list->setCurrentIndex(byte < list->count() ? byte : -1);
    }
    // The template shows the bass output chosen; the switches follow the
    // output chosen, which is the bass output unless this run chose another.
    ShowChoice(ChoiceGroup::Output, selectors_.output);
    ApplyOutputSwitches(*this, selectors_.output);
}

void CMainPanelDlg::OnOutputChoice(const panel::ChoiceRow& row) {
    if (row.group == ChoiceGroup::Output) {
        // Choosing an output only decides which bytes and keys the six output
        // faders use: nothing is sent.
        ShowChoice(ChoiceGroup::Output, row.value);
        ApplyOutputSwitches(*this, row.value);
        selectors_.output = row.value;
        for (const panel::FaderRow& fader : panel::Faders()) {
            if (FactsOf(fader.field).repeat == Repeat::OutputChannel)
                ShowFaderByte(fader);
        }
        UpdateAccessibleNames(); // the output faders name their output
        return;
    }
    // Only the bass output has a phase.
    if (row.group != ChoiceGroup::Phase || selectors_.output != panel::kBassOutput)
        return;
    ShowChoice(ChoiceGroup::Phase, row.value);
    std::uint8_t& phase = ByteOf(Field::Phase);
    phase = static_cast<std::uint8_t>(row.value);
    Send(Field::Phase, phase);
}

void CMainPanelDlg::OnListChange(int id) {
    const panel::ListRow* row = panel::FindList(id);
    auto* list = Item<QComboBox>(id);
    if (row == nullptr || list == nullptr || list->currentIndex() < 0)
        return;
    std::uint8_t& byte = ByteOf(row->field);
    byte = static_cast<std::uint8_t>(list->currentIndex());
    Send(row->field, byte);
}

void CMainPanelDlg::RefreshOutputSection() {}

} // namespace melvaro
