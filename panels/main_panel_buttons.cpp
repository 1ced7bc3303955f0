// The buttons and fields of the main panel: music source, noise gate,
// exciter, the two maximum-volume fields and the buttons that open the
// effect, voice and pitch panels.
#include "panels/main_panel_dlg.h"

#include <cstdio>
#include <cstdlib>

#include "panels/effect_dlg.h"
#include "panels/pitch_dlg.h"
#include "panels/voice_dlg.h"
#include "platform/color_ref.h"
#include "platform/ui_services.h"
#include "res/main_panel_ids.h"
#include "widgets/fader_ctrl.h"
#include "widgets/number_edit.h"

namespace melvaro {
namespace {

using panel::ChoiceGroup;

// A maximum byte stands for the highest allowed level byte − 24 (−24 to 0).
constexpr int kMaximumZero = 24;

constexpr platform::ColorRef kFieldBackground = platform::Rgb(255, 255, 0);
constexpr platform::ColorRef kFieldText = platform::Rgb(0, 0, 0);

// The leading whole number of a field's text, as the C library reads it:
// leading blanks skipped, an optional sign, no digits gives 0. A number too
// large for a long reads as the nearest end, which is refused like any other
// number outside −24 to 0.
long LeadingNumber(const QString& text) {
    const std::string bytes = text.toStdString();
    return std::strtol(bytes.c_str(), nullptr, 10);
}

} // namespace

void CMainPanelDlg::SetUpMaximumFields() {
    for (const panel::NumberFieldRow& row : panel::NumberFields()) {
        auto* field = Item<CNumberEdit>(row.id);
        if (field == nullptr)
            continue;
        field->setFont(numberFont_);
        field->SetColours(kFieldText, kFieldBackground);
        ShowMaximum(row, QString::number(ByteOf(row.field) - kMaximumZero));
    }
}

void CMainPanelDlg::ShowMaximum(const panel::NumberFieldRow& row, const QString& text) {
    auto* field = Item<CNumberEdit>(row.id);
    if (field == nullptr)
        return;
    // Setting a text always runs the change handling, even when the text is
    // the same: the volume fader may lie above the maximum all the same.
    if (field->text() == text)
        OnMaximumChange(row.id);
    else
        field->setText(text);
}

void CMainPanelDlg::OnButtonChoice(const panel::ChoiceRow& row) {
    switch (row.group) {
    case ChoiceGroup::MusicSource: {
        ShowChoice(row.group, row.value);
        std::uint8_t& source = ByteOf(Field::MusicSource);
        source = static_cast<std::uint8_t>(row.value);
        Send(Field::MusicSource, source);
        break;
    }
    case ChoiceGroup::NoiseGate: {
        // The picture shows the present state; a click switches to the other.
        const int next = row.value == 0 ? 1 : 0;
        ShowChoice(row.group, next);
        std::uint8_t& gate = ByteOf(Field::NoiseGate);
        gate = static_cast<std::uint8_t>(next);
        Send(Field::NoiseGate, gate);
        break;
    }
    case ChoiceGroup::Exciter:
        // The exciter has no parameter behind it: only the pictures swap.
        ShowChoice(row.group, row.value == 0 ? 1 : 0);
        break;
    case ChoiceGroup::MicToneSet:
    case ChoiceGroup::Output:
    case ChoiceGroup::Phase:
        break;
    }
}

// Stores the maximum as it is typed; nothing is sent until the field loses
// the focus, so a half-typed number never reaches the device.
void CMainPanelDlg::OnMaximumChange(int id) {
    const panel::NumberFieldRow* row = panel::FindNumberField(id);
    auto* field = Item<CNumberEdit>(id);
    if (row == nullptr || field == nullptr)
        return;
    const long n = LeadingNumber(field->text());
    if (n < -kMaximumZero || n > 0) {
        // The box takes the focus from the field. The refused number must
        // not go out then; the "0" that replaces it goes out instead, since
        // the focus may not come back to the field to send it later. When a
        // refresh refused this field while the other one had the focus, it
        // is the other one that lost it and is sent.
        askingMaximum_ = true;
        focusLostWhileAsking_ = 0;
        platform::Ui().MessageBox(this, QStringLiteral("请输入-24---0范围的数"),
                                  QStringLiteral("错误"), platform::BoxIcon::None,
                                  platform::BoxButtons::Ok);
        askingMaximum_ = false;
        // "0" (no limit) runs this handling again and stores it.
        ShowMaximum(*row, QStringLiteral("0"));
        if (const panel::NumberFieldRow* lost = panel::FindNumberField(focusLostWhileAsking_)) {
            focusLostWhileAsking_ = 0;
            Send(lost->field, ByteOf(lost->field));
        }
        return;
    }
    const std::uint8_t byte = static_cast<std::uint8_t>(n + kMaximumZero);
    ByteOf(row->field) = byte;

    // A volume above the new maximum is shown at the maximum; the volume
    // parameter keeps its value and nothing is sent for it.
    const panel::FaderRow* volume = panel::FindFader(row->fader);
    auto* fader = Item<CFaderCtrl>(row->fader);
    const int highest = kMaximumZero - byte;
    if (volume != nullptr && fader != nullptr && fader->GetPos() < highest) {
        fader->SetPos(highest);
        ShowReadout(*volume, byte - kMaximumZero);
    }
}

void CMainPanelDlg::OnMaximumKillFocus(int id) {
    const panel::NumberFieldRow* row = panel::FindNumberField(id);
    if (row == nullptr)
        return;
    if (askingMaximum_) {
        focusLostWhileAsking_ = id;
        return;
    }
    // Every loss of focus sends the maximum, changed or not.
    Send(row->field, ByteOf(row->field));
}

// The small panels run modally over the main window, which takes no input
// meanwhile; they store and send their own changes, so nothing is read back.
void CMainPanelDlg::OnImageButton(int id) {
    namespace ids = res::main_panel;
    QWidget* owner = window();
    if (id == ids::kEffectButton) {
        CEffectDlg effect(owner, device_, block_, selectors_);
        platform::Ui().RunModal(effect);
        // The rooms may have chosen another effect program: show its volume.
        if (const panel::FaderRow* row = panel::FindFader(ids::kEffectVolumeFader))
            ShowFaderByte(*row);
    } else if (id == ids::kVoiceButton) {
        CVoiceDlg voice(owner, device_, block_);
        platform::Ui().RunModal(voice);
    } else if (id == ids::kPitchButton) {
        CPitchDlg pitch(owner, device_, block_);
        platform::Ui().RunModal(pitch);
    }
}

void CMainPanelDlg::RefreshButtons() {
    for (const panel::NumberFieldRow& row : panel::NumberFields()) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", ByteOf(row.field) - kMaximumZero);
        ShowMaximum(row, QString::fromLatin1(text));
    }
}

} // namespace melvaro
