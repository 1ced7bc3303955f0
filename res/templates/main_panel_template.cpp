/*
 * Lays out the main panel as one constexpr table of control rows in three sections (microphone,
 * music and output), with control ids from main_panel and images from bitmap. Each choice is a lit
 * Picture and an unlit ClickPicture on the same rectangle, and exactly one of the two is visible,
 * which sets the starting selection. MIC 1, 3 and 5, the Auto source, output 3 and normal phase
 * start lit; the others start unlit. The noise gate and the exciter instead use two clickable
 * pictures each, with the Off picture shown at start. Each readout sits just above its fader.
 */
#include "res/main_panel_ids.h"
#include "res/resource_ids.h"
#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;
using namespace main_panel;

// Template 130: the main panel, a frameless child laid over background 132
// (480 x 313 units = 960 x 626 pixels). Each pair of pictures at one place is
// a choice: the unlit one takes the click, the lit one shows the selection.
constexpr DialogItem kItems[] = {
    // Enter and Esc land on these; the panel ignores both.
    Button(1, "OK", 430, 0, 50, 14, false),
    Button(2, "Cancel", 430, 159, 50, 14, false),

    // Microphone section. MIC 1/2, 3/4, 5/6 each pick tone set 0 or 1.
    Picture(kMic1Lit, bitmap::kMic1On, 5, 4, 31, 13, true),
    ClickPicture(kMic1Picture, bitmap::kMic1Off, 5, 4, 31, 13, false),
    Picture(kMic2Lit, bitmap::kMic2On, 5, 20, 31, 13, false),
    ClickPicture(kMic2Picture, bitmap::kMic2Off, 5, 20, 31, 13, true),
    Picture(kMic3Lit, bitmap::kMic3On, 5, 35, 31, 13, true),
    ClickPicture(kMic3Picture, bitmap::kMic3Off, 5, 35, 31, 13, false),
    Picture(kMic4Lit, bitmap::kMic4On, 5, 51, 31, 13, false),
    ClickPicture(kMic4Picture, bitmap::kMic4Off, 5, 51, 31, 13, true),
    Picture(kMic5Lit, bitmap::kMic5On, 5, 67, 31, 13, true),
    ClickPicture(kMic5Picture, bitmap::kMic5Off, 5, 67, 31, 13, false),
    Picture(kMic6Lit, bitmap::kMic6On, 5, 83, 31, 13, false),
    ClickPicture(kMic6Picture, bitmap::kMic6Off, 5, 83, 31, 13, true),
    Readout(kMicTrebleReadout, 116, 20, 29, 9),
    Fader(kMicTrebleFader, bitmap::kMicToneTrack, 124, 37, 9, 58),
    Readout(kMicMidReadout, 149, 20, 29, 9),
    Fader(kMicMidFader, bitmap::kMicToneTrack, 156, 37, 9, 57),
    Readout(kMicBassReadout, 182, 20, 29, 9),
    Fader(kMicBassFader, bitmap::kMicToneTrack, 187, 37, 9, 57),
    ClickPicture(kNoiseGateOffPicture, bitmap::kNoiseGateOff, 242, 7, 33, 14, true),
    ClickPicture(kNoiseGateOnPicture, bitmap::kNoiseGateOn, 242, 7, 33, 14, false),
    ClickPicture(kExciterOffPicture, bitmap::kExciterOff, 242, 25, 33, 14, true),
    ClickPicture(kExciterOnPicture, bitmap::kExciterOn, 242, 25, 33, 14, false),
    Fader(kFeedbackFader, bitmap::kFeedbackTrack, 257, 49, 10, 59),
    Readout(kMicVolumeReadout, 300, 20, 29, 9),
    Fader(kMicVolumeFader, bitmap::kMicVolumeTrack, 312, 36, 13, 60),
    NumberField(kMicMaxField, 337, 40, 29, 7),
    ImageButton(kEffectButton, bitmap::kEffectButtonNormal, 382, 5, 36, 24),
    Readout(kEffectVolumeReadout, 429, 21, 30, 9),
    Fader(kEffectVolumeFader, bitmap::kEffectVolumeTrack, 440, 32, 10, 59),

    // Music section.
    ClickPicture(kSourceAutoPicture, bitmap::kSourceAutoOff, 5, 119, 31, 12, false),
    Picture(kSourceAutoLit, bitmap::kSourceAutoOn, 5, 119, 31, 12, true),
    ClickPicture(kSourceVodPicture, bitmap::kSourceVodOff, 5, 134, 31, 12, true),
    Picture(kSourceVodLit, bitmap::kSourceVodOn, 5, 134, 31, 12, false),
    ClickPicture(kSourceDvdPicture, bitmap::kSourceDvdOff, 5, 149, 31, 12, true),
    Picture(kSourceDvdLit, bitmap::kSourceDvdOn, 5, 149, 31, 12, false),
    ClickPicture(kSourceVcdPicture, bitmap::kSourceVcdOff, 5, 165, 31, 12, true),
    Picture(kSourceVcdLit, bitmap::kSourceVcdOn, 5, 165, 31, 12, false),
    ClickPicture(kSourceBgmPicture, bitmap::kSourceBgmOff, 5, 180, 31, 12, true),
    Picture(kSourceBgmLit, bitmap::kSourceBgmOn, 5, 180, 31, 12, false),
    Readout(kInputVolumeReadout, 68, 120, 30, 10),
    Fader(kInputVolumeFader, bitmap::kInputVolumeTrack, 77, 132, 17, 56),
    ImageButton(kVoiceButton, bitmap::kVoiceButtonNormal, 113, 138, 35, 23),
    ImageButton(kPitchButton, bitmap::kPitchButtonNormal, 158, 138, 35, 23),
    Readout(kMusicTrebleReadout, 210, 120, 30, 9),
    Fader(kMusicTrebleFader, bitmap::kMusicToneTrack, 217, 136, 13, 60),
    Readout(kMusicMidReadout, 242, 120, 30, 9),
    Fader(kMusicMidFader, bitmap::kMusicToneTrack, 249, 136, 9, 58),
    Readout(kMusicBassReadout, 276, 120, 30, 9),
    Fader(kMusicBassFader, bitmap::kMusicToneTrack, 279, 136, 9, 58),
    Readout(kMusicVolumeReadout, 340, 120, 29, 9),
    Fader(kMusicVolumeFader, bitmap::kMusicVolumeTrack, 353, 136, 9, 58),
    NumberField(kMusicMaxField, 378, 139, 27, 7),

    // Output section: eight output choices, then volume and the five shares.
    Picture(kOutput0Lit, bitmap::kLeftOn, 35, 203, 22, 11, false),
    ClickPicture(kOutput0Picture, bitmap::kLeftOff, 35, 203, 22, 11, true),
    Picture(kOutput1Lit, bitmap::kRightOn, 35, 214, 22, 11, false),
    ClickPicture(kOutput1Picture, bitmap::kRightOff, 35, 214, 22, 11, true),
    Picture(kOutput2Lit, bitmap::kCentreOn, 11, 227, 46, 13, false),
    ClickPicture(kOutput2Picture, bitmap::kCentreOff, 11, 227, 46, 13, true),
    Picture(kOutput3Lit, bitmap::kBassOutOn, 11, 242, 46, 13, true),
    ClickPicture(kOutput3Picture, bitmap::kBassOutOff, 11, 242, 46, 13, false),
    Picture(kOutput4Lit, bitmap::kLeftOn, 35, 257, 22, 11, false),
    ClickPicture(kOutput4Picture, bitmap::kLeftOff, 35, 257, 22, 11, true),
    Picture(kOutput5Lit, bitmap::kRightOn, 35, 268, 22, 11, false),
    ClickPicture(kOutput5Picture, bitmap::kRightOff, 35, 268, 22, 11, true),
    Picture(kOutput6Lit, bitmap::kLeftOn, 35, 282, 22, 11, false),
    ClickPicture(kOutput6Picture, bitmap::kLeftOff, 35, 282, 22, 11, true),
    Picture(kOutput7Lit, bitmap::kRightOn, 35, 293, 22, 11, false),
    ClickPicture(kOutput7Picture, bitmap::kRightOff, 35, 293, 22, 11, true),
    Fader(kOutputVolumeFader, bitmap::kOutputTrack, 81, 218, 26, 85),
    Fader(kShareMicFader, bitmap::kOutputTrack, 126, 218, 26, 86),
    Fader(kShareMusicLeftFader, bitmap::kOutputTrack, 173, 218, 26, 85),
    Fader(kShareMusicRightFader, bitmap::kOutputTrack, 220, 218, 26, 85),
    Fader(kShareEffectLeftFader, bitmap::kOutputTrack, 268, 218, 26, 85),
    Fader(kShareEffectRightFader, bitmap::kOutputTrack, 316, 218, 26, 85),
    // Never shown and never checked; kept so the ids stay taken.
    {kHiddenCheck1, ControlKind::CheckBox, "", 206, 211, 8, 8, style::kTabStop, false, 0},
    {kHiddenCheck2, ControlKind::CheckBox, "", 300, 211, 8, 8, style::kTabStop, false, 0},
    Picture(kPhaseNormalLit, bitmap::kPhaseNormalOn, 378, 215, 31, 13, true),
    ClickPicture(kPhaseNormalPicture, bitmap::kPhaseNormalOff, 378, 215, 31, 13, false),
    Picture(kPhaseInvertedLit, bitmap::kPhaseInvertedOn, 417, 215, 31, 13, false),
    ClickPicture(kPhaseInvertedPicture, bitmap::kPhaseInvertedOff, 417, 215, 31, 13, true),
    List(kHighPassList, 380, 248, 53, 78),
    List(kLowPassList, 380, 273, 53, 75),
};

// kMainPanelDialogId is 130, so FindTemplate(130) returns this object. At 2 pixels per unit (480 x
// 313 units over a 960 x 626 background), a row maps straight onto background 132: the output
// volume fader at 81, 218 units starts at pixel 162, 436. Its track bitmap, not the 26 x 85 in its
// row, fixes its drawn size. FindItem returns the first row whose id matches, so every id in this
// table must stay distinct, including the hidden check boxes and the hidden OK and Cancel buttons.
constexpr DialogTemplate kTemplate{kMainPanelDialogId, "", 480, 313, "宋体", 12, kItems};

} // namespace

// Returns a reference to a namespace-scope constexpr object that lives for the whole run, so
// AllTemplates can keep its address and callers can hold the reference without copying.
const DialogTemplate& MainPanelTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
