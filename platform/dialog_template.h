#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace melvaro::platform {

// Dialog templates are data: each control with its id, kind, text and place in
// dialog units. With the 宋体 12 template font one dialog unit is two pixels.
inline constexpr int kPixelsPerDialogUnit = 2;

enum class ControlKind : std::uint8_t {
    Static,  // text; style bits choose left, centred or right
    Picture, // a bitmap (bitmap field), e.g. a lamp or a title strip
    Edit,    // single-line edit
    PushButton,
    DefPushButton,
    RadioButton, // auto radio button; group starts at a control with kGroup
    CheckBox,    // auto check box
    GroupBox,
    ComboBox, // drop-down list
    Icon,     // an icon resource (bitmap field holds the icon id)
    // Controls the program binds to its own classes by kind; unbound, the
    // layer makes a plain stand-in (a picture static, or an edit for a number field).
    Fader,       // bitmap field: the track image, which gives the real size
    Readout,     // seven-segment number display
    HandPicture, // a picture that takes clicks, with the hand pointer
    ImageButton, // a picture button with normal, hover and pressed images
    NumberField, // an edit box for a small signed number
};

// Kinds whose bitmap field is a picture shown at creation.
constexpr bool ShowsBitmap(ControlKind kind) {
    return kind == ControlKind::Picture || kind == ControlKind::HandPicture ||
           kind == ControlKind::ImageButton;
}

// Style bits the layer honours.
namespace style {
inline constexpr std::uint32_t kCenter = 1u << 0;   // centred text
inline constexpr std::uint32_t kRight = 1u << 1;    // right-aligned text
inline constexpr std::uint32_t kReadOnly = 1u << 2; // edit: read-only
inline constexpr std::uint32_t kAutoHScroll = 1u << 3;
inline constexpr std::uint32_t kGroup = 1u << 4; // starts a radio group
inline constexpr std::uint32_t kTabStop = 1u << 5;
inline constexpr std::uint32_t kNotify = 1u << 6; // static: reports clicks
inline constexpr std::uint32_t kDisabled = 1u << 7;
inline constexpr std::uint32_t kPushLike =
    1u << 8; // radio/check box drawn as a button that stays pressed
} // namespace style

struct DialogItem {
    int id;
    ControlKind kind;
    std::string_view text; // UTF-8
    int x, y, cx, cy;      // dialog units
    std::uint32_t styles;
    bool visible;
    int bitmap; // bitmap or icon resource id for pictures; 0 when none
};

struct DialogTemplate {
    int id;
    std::string_view caption; // UTF-8; empty for caption-less child dialogs
    int cx, cy;               // dialog units
    std::string_view fontFace;
    int fontPoints;
    std::span<const DialogItem> items;
};

} // namespace melvaro::platform
