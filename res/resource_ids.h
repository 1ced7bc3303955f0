#pragma once

// Numbers under which the program addresses its resources.
namespace melvaro::res {

inline constexpr int kAboutDialogId = 100;
inline constexpr int kMainPanelDialogId = 130;
inline constexpr int kStatusPanelDialogId = 145;
inline constexpr int kPortDialogId = 187;
inline constexpr int kLinkModeDialogId = 188;
inline constexpr int kEffectPanelDialogId = 191;
inline constexpr int kVoicePanelDialogId = 209;
inline constexpr int kPitchPanelDialogId = 210;

// The program icon (frame, About box): res/icons/melvaro.png, compiled in as
// ":/icons/melvaro.bmp".
inline constexpr int kProgramIconId = 128;

// The pointing hand over faders and picture buttons: res/cursors/135.png,
// compiled in as ":/cursors/135.bmp", 32 x 32. The hot spot is the tip of the index finger.
inline constexpr int kHandCursorId = 135;
inline constexpr int kHandCursorHotSpotX = 12;
inline constexpr int kHandCursorHotSpotY = 1;

} // namespace melvaro::res
