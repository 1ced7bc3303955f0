#pragma once

#include "platform/dialog_template.h"
#include "res/templates.h"

// Short constructors for the control kinds the templates use, so each table
// row reads like the control it describes. Positions and sizes in dialog units.
namespace melvaro::res::items {

using platform::ControlKind;
using platform::DialogItem;
using platform::DialogTemplate;
namespace style = platform::style;

// A bitmap the panel swaps or shows: no click reaches the panel through it.
constexpr DialogItem Picture(int id, int bitmap, int x, int y, int cx, int cy, bool visible) {
    return {id, ControlKind::Picture, "", x, y, cx, cy, 0, visible, bitmap};
}

// A bitmap that reports clicks, with the hand pointer.
constexpr DialogItem ClickPicture(int id, int bitmap, int x, int y, int cx, int cy, bool visible) {
    return {id, ControlKind::HandPicture, "", x, y, cx, cy, style::kNotify, visible, bitmap};
}

// A picture button (normal image given here; hover and pressed set by the panel).
constexpr DialogItem ImageButton(int id, int bitmap, int x, int y, int cx, int cy) {
    return {id, ControlKind::ImageButton, "", x, y, cx, cy, style::kNotify, true, bitmap};
}

// A centred entry box for a small signed number.
constexpr DialogItem NumberField(int id, int x, int y, int cx, int cy) {
    return {id,   ControlKind::NumberField,
            "",   x,
            y,    cx,
            cy,   style::kCenter | style::kAutoHScroll | style::kTabStop,
            true, 0};
}

// A drop-down list; the height is that of the open list.
constexpr DialogItem List(int id, int x, int y, int cx, int cy) {
    return {id, ControlKind::ComboBox, "", x, y, cx, cy, style::kTabStop, true, 0};
}

// A fader: the program binds its own fader class; bitmap is the track image,
// which also gives the real size (the template size is a placeholder).
constexpr DialogItem Fader(int id, int track, int x, int y, int cx, int cy) {
    return {id,   ControlKind::Fader, "", x, y, cx, cy, style::kTabStop | style::kNotify, true,
            track};
}

// A seven-segment readout, bound to the program's own class.
constexpr DialogItem Readout(int id, int x, int y, int cx, int cy) {
    return {id, ControlKind::Readout, "", x, y, cx, cy, style::kCenter, true, 0};
}

constexpr DialogItem Button(int id, std::string_view text, int x, int y, int cx, int cy,
                            bool visible = true) {
    return {id, ControlKind::PushButton, text, x, y, cx, cy, style::kTabStop, visible, 0};
}

constexpr DialogItem DefButton(int id, std::string_view text, int x, int y, int cx, int cy,
                               bool visible = true) {
    return {id, ControlKind::DefPushButton,      text,    x, y, cx,
            cy, style::kTabStop | style::kGroup, visible, 0};
}

constexpr DialogItem Radio(int id, std::string_view text, int x, int y, int cx, int cy,
                           std::uint32_t styles = 0) {
    return {id, ControlKind::RadioButton, text, x, y, cx, cy, styles, true, 0};
}

constexpr DialogItem Text(int id, std::string_view text, int x, int y, int cx, int cy,
                          std::uint32_t styles = 0) {
    return {id, ControlKind::Static, text, x, y, cx, cy, styles, true, 0};
}

constexpr DialogItem Group(int x, int y, int cx, int cy) {
    return {kNoControlId, ControlKind::GroupBox, "", x, y, cx, cy, 0, true, 0};
}

// The hatched title strip (bitmap 189) along the top of the small dialogs.
constexpr DialogItem TitleStrip(int x, int y) {
    return {kNoControlId, ControlKind::Picture, "", x, y, 162, 8, 0, true, 189};
}

} // namespace melvaro::res::items
