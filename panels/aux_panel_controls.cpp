/*
 * Holds the auxiliary panel's control tables: effect faders, the three room buttons, and the pitch
 * and voice choice buttons, with the lookups and conversions the panel uses on them. Each table is
 * a constexpr array handed out as a span. Lookups search it linearly by resource id or value and
 * return a pointer into static storage, or null. Effect faders run opposite to their byte, so
 * position 0 is the field's maximum. Readouts show either the raw byte or a half-decibel level
 * counted from the field's zero.
 */
#include "panels/aux_panel_controls.h"

#include <algorithm>
#include <cstdio>

#include "res/aux_panel_ids.h"

namespace melvaro::panel {
namespace {

using namespace res::aux_panel;
namespace bmp = res::aux_panel::bitmap;
using enum Field;
using enum FaderRule;

constexpr Margins kEffectMargins{6, 4, 5, 3};

// clang-format off
constexpr EffectRow kEffectRows[] = {
    // fader, field, track, thumb, margins, readout, format, rule, caption
    {kEchoVolumeFader, EchoVolume, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kEchoVolumeReadout, "%4d", Plain, "回声音量"},
    {kEchoDelayFader, EchoDelay, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kEchoDelayReadout, "%4d", Plain, "回声延时"},
    {kEchoRepeatFader, EchoRepeat, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kEchoRepeatReadout, "%4d", Plain, "回声重复"},
    {kReverbVolumeFader, ReverbVolume, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kReverbVolumeReadout, "%4d", Plain, "混响音量"},
    {kReverbTimeFader, ReverbTime, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kReverbTimeReadout, "%4d", Plain, "混响时间"},
    {kEffectTrebleFader, EffectTreble, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kEffectTrebleReadout, "%.1f", ShowOnly, "效果 高音"},
    {kEffectMidFader, EffectMid, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kEffectMidReadout, "%.1f", ShowOnly, "效果 中音"},
    {kEffectBassFader, EffectBass, bmp::kEffectTrack, bmp::kEffectThumb, kEffectMargins, kEffectBassReadout, "%.1f", ShowOnly, "效果 低音"},
};

// The first field counts 0 to 2, in the same order as the room names EffectAccessibleCaption picks
// by program.
constexpr RoomRow kRooms[] = {
    {0, kLargeRoomButton, kLargeRoomLit, bmp::kLargeRoomOff, bmp::kLargeRoomOn, "大房间"},
    {1, kMediumRoomButton, kMediumRoomLit, bmp::kMediumRoomOff, bmp::kMediumRoomOn, "中房间"},
    {2, kSmallRoomButton, kSmallRoomLit, bmp::kSmallRoomOff, bmp::kSmallRoomOn, "小房间"},
};

// Each button's value, which ChoiceOfValue matches, runs 1 to 9 in button order, and the fifth
// button is labelled RST.
constexpr ChoiceButton kPitchButtons[] = {
    {kPitchFirst + 0, 1, "#1"}, {kPitchFirst + 1, 2, "#2"}, {kPitchFirst + 2, 3, "#3"},
    {kPitchFirst + 3, 4, "#4"}, {kPitchFirst + 4, 5, "RST"}, {kPitchFirst + 5, 6, "b1"},
    {kPitchFirst + 6, 7, "b2"}, {kPitchFirst + 7, 8, "b3"}, {kPitchLast, 9, "b4"},
};

constexpr ChoiceButton kVoiceButtons[] = {
    {kVoiceOff, 1, "关闭"}, {kVoiceLeft, 2, "左"}, {kVoiceRight, 3, "右"}, {kVoiceBoth, 4, "左--右"},
};
// clang-format on

constexpr ChoicePanelRow kPitch{KeyShift, Sender::PitchPanel, 396, 396, kPitchButtons, "变调"};
constexpr ChoicePanelRow kVoice{VocalCancel, Sender::VoicePanel, 196,
                                396,         kVoiceButtons,      "歌声消除"};

// Half-decibel tone bytes, counted from the field's zero byte (0.0 dB).
constexpr double kLevelStep = 0.5;

// A linear search returning a pointer into the static table, or null when no row matches.
template <class Row, class Key> const Row* Find(std::span<const Row> rows, Key key) {
    auto it = std::find_if(rows.begin(), rows.end(), key);
    return it == rows.end() ? nullptr : &*it;
}

} // namespace

std::span<const EffectRow> EffectRows() {
    return kEffectRows;
}

const EffectRow* FindEffectRow(int faderId) {
    return Find(EffectRows(), [faderId](const EffectRow& r) { return r.id == faderId; });
}

const EffectRow* FindEffectRowByReadout(int readoutId) {
    return Find(EffectRows(), [readoutId](const EffectRow& r) { return r.readout == readoutId; });
}

// The fader's span: a field running from min to max gives positions 0 to max - min.
int FaderMaximum(const EffectRow& row) {
    const FieldFacts& facts = FactsOf(row.field);
    return facts.max - facts.min;
}

// Faders run opposite to their byte, so position 0 is the field's max. With max 30 and min 0,
// position 0 gives byte 30 and position 30 gives byte 0.
std::uint8_t ByteFromPosition(const EffectRow& row, int position) {
    return static_cast<std::uint8_t>(FactsOf(row.field).max - position);
}

int PositionFromByte(const EffectRow& row, std::uint8_t byte) {
    // Inverse of ByteFromPosition, clamped: a byte above max gives position 0, and one below min
    // gives the bottom position.
    return std::clamp(FactsOf(row.field).max - byte, 0, FaderMaximum(row));
}

bool ShowsLevel(const EffectRow& row) {
    // Decided by the format alone. A %f format marks a half-decibel level, which here covers the
    // three tone rows and none of the Plain ones.
    return row.format.find('f') != std::string_view::npos;
}

double DisplayValue(const EffectRow& row, std::uint8_t byte) {
    const int top = FactsOf(row.field).max;
    // Bytes above max display as max.
    const int clamped = std::min<int>(byte, top);
    if (ShowsLevel(row))
        return (clamped - FactsOf(row.field).zero) * kLevelStep;
    return clamped;
}

std::string DisplayText(const EffectRow& row, std::uint8_t byte) {
    char text[32];
    // The formats are this table's own constants, one conversion each.
    if (ShowsLevel(row))
        std::snprintf(text, sizeof text, std::string(row.format).c_str(), DisplayValue(row, byte));
    else
        std::snprintf(text, sizeof text, std::string(row.format).c_str(),
                      static_cast<int>(DisplayValue(row, byte)));
    return text;
}

std::string EffectKey(const EffectRow& row, int program) {
    return LiveKey(row.field, program);
}

std::span<const RoomRow> Rooms() {
    return kRooms;
}

const RoomRow* FindRoomByButton(int id) {
    return Find(Rooms(), [id](const RoomRow& r) { return r.button == id; });
}

const ChoicePanelRow& PitchChoices() {
    return kPitch;
}

const ChoicePanelRow& VoiceChoices() {
    return kVoice;
}

const ChoiceButton* FindChoiceButton(const ChoicePanelRow& panel, int id) {
    return Find(panel.buttons, [id](const ChoiceButton& b) { return b.id == id; });
}

const ChoiceButton* ChoiceOfValue(const ChoicePanelRow& panel, int value) {
    return Find(panel.buttons, [value](const ChoiceButton& b) { return b.value == value; });
}

std::string EffectAccessibleCaption(int id, int program) {
    static constexpr std::string_view kRoomNames[] = {"大房间", "中房间", "小房间"};
    const EffectRow* row = FindEffectRow(id);
    if (row == nullptr)
        row = FindEffectRowByReadout(id);
    if (row != nullptr) {
        std::string caption(row->caption);
        // A program outside 0 to 2 is clamped, so the three names are never indexed past their
        // end.
        caption += " (" + std::string(kRoomNames[std::clamp(program, 0, 2)]) + ")";
        // The readout shares its fader's caption and gets a suffix marking it as the display.
        if (row->readout == id)
            caption += " 显示";
        return caption;
    }
    // Either the room's button or its lit indicator gives the room's caption; any other id gets an
    // empty string.
    if (const RoomRow* room =
            Find(Rooms(), [id](const RoomRow& r) { return r.button == id || r.lit == id; }))
        return std::string(room->caption);
    return {};
}

} // namespace melvaro::panel
