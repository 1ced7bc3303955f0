#pragma once

// Control and bitmap numbers of the three small panels the main panel opens:
// the effect panel (template 191), the voice panel (209) and the pitch panel
// (210), named once for the templates, the panels and the tests.
namespace melvaro::res::aux_panel {

// Effect panel: the five faders the user moves, then treble, mid and bass of
// the effect, which only show.
inline constexpr int kEchoVolumeFader = 1077;
inline constexpr int kEchoDelayFader = 1078;
inline constexpr int kEchoRepeatFader = 1079;
inline constexpr int kReverbVolumeFader = 1080;
inline constexpr int kReverbTimeFader = 1081;
inline constexpr int kEffectTrebleFader = 1082;
inline constexpr int kEffectMidFader = 1083;
inline constexpr int kEffectBassFader = 1084;

// The readout above each fader, in the same order.
inline constexpr int kEchoVolumeReadout = 1085;
inline constexpr int kEchoDelayReadout = 1086;
inline constexpr int kEchoRepeatReadout = 1087;
inline constexpr int kReverbVolumeReadout = 1088;
inline constexpr int kReverbTimeReadout = 1089;
inline constexpr int kEffectTrebleReadout = 1090;
inline constexpr int kEffectMidReadout = 1091;
inline constexpr int kEffectBassReadout = 1092;

// Rooms (effect programs 0, 1, 2): lit pictures, and the clickable unlit
// buttons lying over them.
inline constexpr int kLargeRoomLit = 1093;
inline constexpr int kMediumRoomLit = 1094;
inline constexpr int kSmallRoomLit = 1095;
inline constexpr int kLargeRoomButton = 1096;
inline constexpr int kMediumRoomButton = 1097;
inline constexpr int kSmallRoomButton = 1098;

// Voice panel: vocal removal 1 to 4.
inline constexpr int kVoiceOff = 1108;
inline constexpr int kVoiceLeft = 1109;
inline constexpr int kVoiceRight = 1110;
inline constexpr int kVoiceBoth = 1111;

// Pitch panel: key shift 1 to 9 ("#1" to "#4", "RST", "b1" to "b4").
inline constexpr int kPitchFirst = 1112;
inline constexpr int kPitchLast = 1120;

namespace bitmap {
inline constexpr int kTitleStrip = 189;
inline constexpr int kEffectBackground = 192;
inline constexpr int kEffectTrack = 193;
inline constexpr int kEffectThumb = 194;
inline constexpr int kLargeRoomOn = 195;
inline constexpr int kMediumRoomOn = 196;
inline constexpr int kSmallRoomOn = 197;
inline constexpr int kLargeRoomOff = 198;
inline constexpr int kMediumRoomOff = 199;
inline constexpr int kSmallRoomOff = 202;
} // namespace bitmap

} // namespace melvaro::res::aux_panel
