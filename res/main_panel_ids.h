/*
 * Gives fixed names to the numbers of the main panel's controls and bitmaps. They are grouped by
 * what they do, not ordered by value, so no number can be worked out from a neighbour's.
 */
#pragma once

// Control and bitmap numbers of the main panel (template 130), named once. The
// template, the panel, its control table, the artwork generator, the gallery
// and the tests all use these names.
namespace melvaro::res::main_panel {

// Faders.
inline constexpr int kShareMicFader = 1001;
// Fader numbers are not contiguous, because readouts fill the gaps (1007, 1011 and others). Code
// cannot loop from the first fader to the last.
inline constexpr int kShareMusicLeftFader = 1002;
inline constexpr int kShareMusicRightFader = 1003;
inline constexpr int kShareEffectLeftFader = 1004;
inline constexpr int kShareEffectRightFader = 1005;
inline constexpr int kInputVolumeFader = 1006;
inline constexpr int kMusicTrebleFader = 1008;
inline constexpr int kMusicMidFader = 1009;
inline constexpr int kMusicBassFader = 1010;
inline constexpr int kMusicVolumeFader = 1012;
inline constexpr int kMicTrebleFader = 1015;
inline constexpr int kMicVolumeFader = 1016;
inline constexpr int kMicMidFader = 1018;
inline constexpr int kMicBassFader = 1020;
inline constexpr int kEffectVolumeFader = 1024;
inline constexpr int kFeedbackFader = 1026;
inline constexpr int kOutputVolumeFader = 1027;

// Seven-segment readouts.
inline constexpr int kInputVolumeReadout = 1007;
// A readout has no fixed offset from its fader: music treble is fader 1008 with readout 1011, and
// mic volume is fader 1016 with readout 1022.
inline constexpr int kMusicTrebleReadout = 1011;
inline constexpr int kMusicMidReadout = 1013;
inline constexpr int kMusicBassReadout = 1014;
inline constexpr int kMicTrebleReadout = 1017;
inline constexpr int kMicMidReadout = 1019;
inline constexpr int kMicBassReadout = 1021;
inline constexpr int kMicVolumeReadout = 1022;
inline constexpr int kMusicVolumeReadout = 1023;
inline constexpr int kEffectVolumeReadout = 1025;

// Music source: clickable (unlit) and lit pictures.
inline constexpr int kSourceAutoPicture = 1028;
// VOD's lit number skips 1031, which belongs to the phase button's lit picture.
inline constexpr int kSourceAutoLit = 1029;
inline constexpr int kSourceVodPicture = 1030;
inline constexpr int kSourceVodLit = 1032;
inline constexpr int kSourceDvdPicture = 1033;
inline constexpr int kSourceDvdLit = 1034;
inline constexpr int kSourceVcdPicture = 1035;
inline constexpr int kSourceVcdLit = 1036;
inline constexpr int kSourceBgmPicture = 1037;
inline constexpr int kSourceBgmLit = 1038;

// Microphone buttons: odd MIC numbers stand for tone set 0, even for set 1.
inline constexpr int kMic1Lit = 1039;
// The lit number comes before the picture here, the reverse of the music source pairs.
inline constexpr int kMic1Picture = 1040;
inline constexpr int kMic2Lit = 1041;
inline constexpr int kMic2Picture = 1042;
inline constexpr int kMic3Lit = 1043;
inline constexpr int kMic3Picture = 1044;
inline constexpr int kMic4Lit = 1045;
inline constexpr int kMic4Picture = 1046;
inline constexpr int kMic5Lit = 1047;
inline constexpr int kMic5Picture = 1048;
inline constexpr int kMic6Lit = 1049;
inline constexpr int kMic6Picture = 1050;

// Phase of the bass output.
inline constexpr int kPhaseNormalLit = 1031;
// This lit picture, 1031, lies far from its picture 1051, so the pair cannot be found by adding
// one.
inline constexpr int kPhaseNormalPicture = 1051;
inline constexpr int kPhaseInvertedLit = 1052;
inline constexpr int kPhaseInvertedPicture = 1053;

// Outputs 0 to 7.
inline constexpr int kOutput0Lit = 1054;
// Outputs follow neither output order nor one lit/picture order. A table indexed by output must
// name every id.
inline constexpr int kOutput0Picture = 1055;
inline constexpr int kOutput1Picture = 1056;
inline constexpr int kOutput2Picture = 1057;
inline constexpr int kOutput2Lit = 1058;
inline constexpr int kOutput3Lit = 1059;
inline constexpr int kOutput3Picture = 1060;
inline constexpr int kOutput4Lit = 1061;
inline constexpr int kOutput4Picture = 1062;
// Output 1's lit picture comes after output 4's pair, apart from its own picture 1056.
inline constexpr int kOutput1Lit = 1065;
inline constexpr int kOutput5Picture = 1066;
inline constexpr int kOutput5Lit = 1067;
inline constexpr int kOutput6Lit = 1068;
inline constexpr int kOutput6Picture = 1069;
inline constexpr int kOutput7Picture = 1070;
inline constexpr int kOutput7Lit = 1071;

// Noise gate and exciter: two clickable pictures each.
inline constexpr int kNoiseGateOffPicture = 1063;
// The off pictures sit inside the output range, and the on pictures come after it.
inline constexpr int kExciterOffPicture = 1064;
inline constexpr int kNoiseGateOnPicture = 1072;
inline constexpr int kExciterOnPicture = 1073;

// Crossover lists.
inline constexpr int kHighPassList = 1074;
inline constexpr int kLowPassList = 1075;

// Image buttons that open the auxiliary panels.
inline constexpr int kEffectButton = 1076;
// The numbers 1077 to 1098 between these buttons are the effect panel's controls, so a new main
// panel control cannot take one.
inline constexpr int kVoiceButton = 1104;
inline constexpr int kPitchButton = 1106;

// Maximum-volume number fields.
inline constexpr int kMusicMaxField = 1101;
// 1101 and 1103 are not adjacent; 1104 is the voice button.
inline constexpr int kMicMaxField = 1103;

// Check boxes that are never shown.
inline constexpr int kHiddenCheck1 = 1107;
inline constexpr int kHiddenCheck2 = 1108;

// Bitmaps.
namespace bitmap {
// Bitmap numbers share one numbering with the effect panel: 189 and 192 to 202 are its bitmaps and
// 191 its template. The main panel's button images therefore use 190 and 203 to 207.
inline constexpr int kBackground = 132;
inline constexpr int kOutputTrack = 133;
inline constexpr int kOutputThumb = 134;
inline constexpr int kInputVolumeTrack = 136;
inline constexpr int kSmallThumb = 137;
inline constexpr int kMusicToneTrack = 138;
inline constexpr int kMusicVolumeTrack = 139;
inline constexpr int kMicToneTrack = 140;
inline constexpr int kMicVolumeTrack = 141;
inline constexpr int kEffectVolumeTrack = 142;
inline constexpr int kFeedbackTrack = 143;
inline constexpr int kSourceAutoOff = 146;
inline constexpr int kSourceAutoOn = 147;
inline constexpr int kSourceVodOff = 148;
inline constexpr int kSourceVodOn = 149;
inline constexpr int kSourceDvdOff = 150;
inline constexpr int kSourceDvdOn = 151;
inline constexpr int kSourceVcdOff = 152;
inline constexpr int kSourceVcdOn = 153;
inline constexpr int kSourceBgmOff = 154;
inline constexpr int kSourceBgmOn = 155;
// On and off alternate in order from one microphone to the next (MIC1 On first, MIC2 Off first),
// so a number's place in its pair does not tell its state.
inline constexpr int kMic1On = 156;
inline constexpr int kMic1Off = 157;
inline constexpr int kMic2Off = 158;
inline constexpr int kMic2On = 159;
inline constexpr int kMic3Off = 160;
inline constexpr int kMic3On = 161;
inline constexpr int kMic4Off = 162;
inline constexpr int kMic4On = 163;
inline constexpr int kMic5On = 164;
inline constexpr int kMic5Off = 165;
inline constexpr int kMic6Off = 166;
inline constexpr int kMic6On = 167;
inline constexpr int kPhaseNormalOff = 168;
inline constexpr int kPhaseNormalOn = 169;
inline constexpr int kPhaseInvertedOff = 170;
inline constexpr int kPhaseInvertedOn = 171;
// Left's two images are 173 and 175, not adjacent.
inline constexpr int kLeftOff = 173;
inline constexpr int kLeftOn = 175;
inline constexpr int kRightOff = 176;
inline constexpr int kRightOn = 177;
inline constexpr int kCentreOff = 178;
inline constexpr int kCentreOn = 179;
// Bass out lists On before Off, unlike left, right and centre.
inline constexpr int kBassOutOn = 180;
inline constexpr int kBassOutOff = 181;
inline constexpr int kNoiseGateOff = 182;
inline constexpr int kNoiseGateOn = 183;
inline constexpr int kExciterOff = 184;
inline constexpr int kExciterOn = 185;
// The effect button's normal and hover images are 190 and 203, split by the effect panel's
// bitmaps. The voice and pitch pairs are adjacent.
inline constexpr int kEffectButtonNormal = 190;
inline constexpr int kEffectButtonHover = 203;
inline constexpr int kVoiceButtonNormal = 204;
inline constexpr int kVoiceButtonHover = 205;
inline constexpr int kPitchButtonNormal = 206;
inline constexpr int kPitchButtonHover = 207;
} // namespace bitmap

} // namespace melvaro::res::main_panel
