/*
 * Runs the effect panel: eight vertical faders with segment readouts, each tied to one byte of the
 * effect program picked by a row of room buttons. The constructor names the readouts, builds the
 * room group and sets the tab order. OnInitDialog makes the window translucent, loads the
 * background, places the window, sets up the faders and shows the stored values. Fader messages
 * write the byte for the current program into the shared block and send it at once. A room click
 * changes selectors_.effectProgram, which ByteOf, the captions and the room pictures all read, so
 * every later fader action works on the new program.
 */
#include "panels/effect_dlg.h"

#include <QPainter>

#include <vector>

#include "device/field_table.h"
#include "device/protocol.h"
#include "panels/fader_reading.h"
#include "platform/color_ref.h"
#include "res/aux_panel_ids.h"
#include "res/templates.h"
#include "widgets/choice_group.h"
#include "widgets/fader_ctrl.h"
#include "widgets/segment_display.h"
#include "widgets/widget_binder.h"

namespace melvaro {
namespace {

namespace ids = res::aux_panel;
using panel::EffectRow;
using panel::FaderRule;

// Segments cyan on black (COLORREF 0x00BBGGRR).
constexpr platform::ColorRef kSegmentCyan = 0x00FFFF00;
constexpr platform::ColorRef kSegmentBackground = 0x00000000;
constexpr platform::ColorRef kNoTransparency = 0xFF000000;
constexpr int kOpacityPercent = 86;

// string_view is not null-terminated, so the length is passed explicitly.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CEffectDlg::CEffectDlg(QWidget* owner, LiveControl& sendPath, ParameterBlock& block,
                       panel::Selectors& selectors)
    : CAuxPanelDlg(res::EffectPanelTemplate(), owner,
                   QPoint(panel::kEffectPanelX, panel::kEffectPanelY), WidgetBinder()),
      sendPath_(sendPath), block_(block), selectors_(selectors) {
    // Placeholder names for program 0; ShowRow renames each readout with the real program once the
    // panel opens.
    for (const EffectRow& row : panel::EffectRows()) {
        if (auto* readout = Item<CSegmentDisplay>(row.readout))
            readout->setAccessibleName(
                QString::fromStdString(panel::EffectAccessibleCaption(row.readout, 0)));
    }
    setWindowTitle(FromUtf8(panel::kEffectPanelCaption));
    setAccessibleName(windowTitle());
    // The rooms are one keyboard stop: the unlit button lies over the lit
    // picture, so a room is chosen when its button is hidden.
    rooms_ = new CChoiceGroup(this, CChoiceGroup::Kind::Radio, FromUtf8(panel::kRoomGroupCaption));
    std::vector<QWidget*> order;
    for (const panel::RoomRow& room : panel::Rooms()) {
        QWidget* button = platform::FindControl(this, room.button);
        QWidget* lit = platform::FindControl(this, room.lit);
        // A room missing either control is left out of both the group and the tab order.
        if (button == nullptr || lit == nullptr)
            continue;
        // Each room choice is made of the clickable unlit button together with the lit picture
        // beneath it.
        rooms_->AddChoice(FromUtf8(room.caption), {{button, false}, {lit, true}});
        order.push_back(button);
    }
    // Rooms, the faders left to right, then "X".
    for (const EffectRow& row : panel::EffectRows())
        order.push_back(platform::FindControl(this, row.id));
    order.push_back(platform::FindControl(this, platform::IDOK));
    OrderTabStops(order);
}

// The offset depends on Program(), so the same row points at a different byte after SelectRoom.
// The reference lets callers write straight into the shared block.
std::uint8_t& CEffectDlg::ByteOf(const EffectRow& row) {
    return block_[FieldOffset(row.field, Program())];
}

void CEffectDlg::OnInitDialog() {
    // Opacity is set up before the base class places and raises the window.
    opacity_.MakeLayered(this);
    opacity_.SetOpacity(this, kOpacityPercent);
    background_.LoadBitmapResource(ids::bitmap::kEffectBackground);
    CAuxPanelDlg::OnInitDialog();
    for (const EffectRow& row : panel::EffectRows()) {
        auto* fader = Item<CFaderCtrl>(row.id);
        if (fader == nullptr)
            continue;
        // Position 0 is the top of the fader; the maximum is the field's highest value.
        fader->SetRange(0, panel::FaderMaximum(row), false);
        fader->SetTrackImages(static_cast<unsigned>(row.track), 0, false, kNoTransparency, 0, 0);
        fader->SetThumbImages(static_cast<unsigned>(row.thumb), 0, false, kNoTransparency, 0, 0);
        fader->SetMargins(row.margins.left, row.margins.top, row.margins.right, row.margins.bottom);
        fader->SetVertical(true);
        SetUpFaderReading(*fader, row.field);
        if (auto* readout = Item<CSegmentDisplay>(row.readout)) {
            readout->SetDisplayColors(kSegmentCyan, kSegmentBackground);
            readout->SetFormat(FromUtf8(row.format));
        }
    }
    // Show-only faders are positioned here before they are disabled below, so they still show the
    // stored tone.
    ShowRows();
    ShowRooms();
    // The effect's tone is set with the whole block, never from here.
    for (const EffectRow& row : panel::EffectRows()) {
        if (row.rule == FaderRule::ShowOnly) {
            if (auto* fader = Item<CFaderCtrl>(row.id))
                fader->SetEnabled(false);
        }
    }
    // The keyboard starts at the room chosen.
    rooms_->GoToChecked();
    rooms_->setFocus(Qt::TabFocusReason);
}

void CEffectDlg::ShowRow(const EffectRow& row) {
    const std::uint8_t byte = ByteOf(row);
    if (auto* readout = Item<CSegmentDisplay>(row.readout)) {
        // Level rows show a signed decibel value within ±12; all other rows show a whole number
        // between 0 and the field maximum.
        if (panel::ShowsLevel(row)) {
            readout->SetLimits(-12.0f, 12.0f);
            readout->SetValueFloat(static_cast<float>(panel::DisplayValue(row, byte)), false);
        } else {
            readout->SetLimits(0.0f, static_cast<float>(panel::FaderMaximum(row)));
            readout->SetNumber(static_cast<int>(panel::DisplayValue(row, byte)));
        }
        // The readout and fader names include the current program, so they are refreshed on every
        // redraw.
        readout->setAccessibleName(
            QString::fromStdString(panel::EffectAccessibleCaption(row.readout, Program())));
    }
    if (auto* fader = Item<CFaderCtrl>(row.id)) {
        fader->SetPos(panel::PositionFromByte(row, byte));
        fader->setAccessibleName(
            QString::fromStdString(panel::EffectAccessibleCaption(row.id, Program())));
    }
}

void CEffectDlg::ShowRows() {
    for (const EffectRow& row : panel::EffectRows())
        ShowRow(row);
}

// The selected room's unlit button hides and uncovers its lit picture.
void CEffectDlg::ShowRooms() {
    // Only the current program's button is hidden, which shows the lit picture beneath it; every
    // other room keeps its clickable button.
    for (const panel::RoomRow& room : panel::Rooms()) {
        if (QWidget* button = platform::FindControl(this, room.button))
            button->setVisible(room.program != Program());
    }
}

// Dragging and the final message are handled alike: a drag sends one command
// per change of value, and a message that repeats the stored value is free.
void CEffectDlg::OnFaderChange(int id) {
    const EffectRow* row = panel::FindEffectRow(id);
    auto* fader = Item<CFaderCtrl>(id);
    // A show-only row is ignored even if a fader message arrives for it.
    if (row == nullptr || fader == nullptr || row->rule == FaderRule::ShowOnly)
        return;
    const int v = fader->GetPos();
    std::uint8_t& byte = ByteOf(*row);
    // Compared as bytes: a stored byte beyond the range shows at the top,
    // and moving the fader there corrects it.
    if (panel::ByteFromPosition(*row, v) == byte)
        return;
    // Tracking and the final changed message often carry the same position. The second one then
    // finds the byte already stored and sends nothing.
    byte = panel::ByteFromPosition(*row, v);
    // The readout shows the new byte as a plain number, with limits from 0 to the field maximum.
    if (auto* readout = Item<CSegmentDisplay>(row->readout)) {
        readout->SetLimits(0.0f, static_cast<float>(panel::FaderMaximum(*row)));
        readout->SetNumber(byte);
    }
    fader->SetPos(v);
    // The key is taken from the current program, so the same fader sends under a different key in
    // each room.
    sendPath_.SendLive(Sender::EffectPanel, panel::EffectKey(*row, Program()),
                       LiveValue(row->field, byte));
}

// Hovering gives a fader the focus, so show-only faders never get it this way.
void CEffectDlg::OnFaderHover(int id) {
    const EffectRow* row = panel::FindEffectRow(id);
    if (row == nullptr || row->rule == FaderRule::ShowOnly)
        return;
    // The wheel and the keys act on the fader under the pointer.
    if (auto* fader = Item<CFaderCtrl>(id))
        fader->setFocus(Qt::MouseFocusReason);
}

// The selector is written first so that ShowRooms and ShowRows read the new program. The main
// panel reads it after the modal returns. The device expects 1-based programs: program 0 is sent
// as 1.
void CEffectDlg::SelectRoom(const panel::RoomRow& room) {
    selectors_.effectProgram = room.program;
    ShowRooms();
    ShowRows();
    sendPath_.SendLive(Sender::EffectPanel, command::kEffectSelect,
                       static_cast<std::uint8_t>(room.program + 1));
}

platform::MsgResult CEffectDlg::OnWindowMessage(const platform::WindowMessage& message) {
    // Fader messages carry the control id in the whole wParam. A WM_COMMAND packs the id in the
    // low word and the notification code in the high word.
    const int id = static_cast<int>(message.wParam);
    switch (message.message) {
    case platform::WM_FADER_TRACKING:
    case platform::WM_FADER_CHANGED:
        OnFaderChange(id);
        return 0;
    case platform::WM_FADER_HOVER:
        OnFaderHover(id);
        return 0;
    case platform::WM_COMMAND:
        // Rooms report clicks as static-control notifications. Any other command, such as "X",
        // goes to the base class.
        if (platform::HighWord(message.wParam) == platform::STN_CLICKED) {
            if (const panel::RoomRow* room =
                    panel::FindRoomByButton(platform::LowWord(message.wParam))) {
                SelectRoom(*room);
                return 0;
            }
        }
        break;
    default:
        break;
    }
    return CAuxPanelDlg::OnWindowMessage(message);
}

// The background is larger than the window: centred, its edges cut off.
void CEffectDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Worked example: a 400-pixel-wide background on a 380-pixel window is drawn at x = −10, so 10
    // pixels are cut off each side.
    background_.Draw(painter, (width() - background_.GetWidth()) / 2,
                     (height() - background_.GetHeight()) / 2);
}

} // namespace melvaro
