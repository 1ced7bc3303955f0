#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/field_table.h"
#include "device/live_sender.h"
#include "panels/main_panel_controls.h"

// The three small panels the main panel opens, as data in the shape of the
// main panel's table: the effect panel's eight fader columns and its three
// rooms, and the one row of choices of the voice and pitch panels. Offsets,
// ranges, keys and value bytes come from the device's field table.
namespace melvaro::panel {

// One fader column of the effect panel: the fader, the readout above it and
// the field of the current effect program it edits.
struct EffectRow {
    int id;
    Field field;      // repeated per effect program; the program picks the key letter
    int track, thumb; // bitmaps
    Margins margins;
    int readout;
    std::string_view format; // "%4d" of the byte, or "%.1f" of a half-decibel tone level
    FaderRule rule;          // Plain, or ShowOnly for the effect's tone
    std::string_view caption;
};

// The eight columns, left to right (the order the panel sets them up).
std::span<const EffectRow> EffectRows();
const EffectRow* FindEffectRow(int faderId);
const EffectRow* FindEffectRowByReadout(int readoutId);

// A fader's value runs from 0 (top) to the field's maximum (bottom).
int FaderMaximum(const EffectRow& row);
std::uint8_t ByteFromPosition(const EffectRow& row, int position);
int PositionFromByte(const EffectRow& row, std::uint8_t byte);
// Tone bytes are half decibels around byte 24.
bool ShowsLevel(const EffectRow& row);
// What the readout shows for a byte, kept within the readout's range.
double DisplayValue(const EffectRow& row, std::uint8_t byte);
std::string DisplayText(const EffectRow& row, std::uint8_t byte);
std::string EffectKey(const EffectRow& row, int program);

// The room buttons: each effect program has a lit picture and a clickable
// unlit button over it.
struct RoomRow {
    int program;
    int button, lit;
    int buttonBitmap, litBitmap;
    std::string_view caption;
};
std::span<const RoomRow> Rooms();
const RoomRow* FindRoomByButton(int id);

// A row of buttons that stay pressed, one per value of a field.
struct ChoiceButton {
    int id;
    int value;
    std::string_view text;
};
struct ChoicePanelRow {
    Field field;
    Sender sender;
    int offsetX, offsetY; // place from the owner's top-left corner
    std::span<const ChoiceButton> buttons;
    std::string_view caption;
};
const ChoicePanelRow& PitchChoices();
const ChoicePanelRow& VoiceChoices();
const ChoiceButton* FindChoiceButton(const ChoicePanelRow& panel, int id);
// The button of a stored value; null for a value no button stands for.
const ChoiceButton* ChoiceOfValue(const ChoicePanelRow& panel, int value);

// What a screen reader calls the effect panel and its choice of rooms.
inline constexpr std::string_view kEffectPanelCaption = "混响效果";
inline constexpr std::string_view kRoomGroupCaption = "房间";

// The effect panel's place from its owner's top-left corner.
inline constexpr int kEffectPanelX = 356;
inline constexpr int kEffectPanelY = 136;

// The caption a screen reader gives a control of the effect panel.
std::string EffectAccessibleCaption(int id, int program);

} // namespace melvaro::panel
