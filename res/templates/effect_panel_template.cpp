#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 191: the effect panel, a caption-less popup (324 x 153 units =
// 648 x 306 pixels) over background 192 (700 x 330), which is centred and so
// overhangs by 26 pixels left and right and 12 above and below.
constexpr DialogItem kItems[] = {
    TitleStrip(0, 0),
    TitleStrip(162, 0),
    DefButton(1, "X", 315, 0, 9, 8),
    Button(2, "Cancel", 168, 138, 50, 14, false),
    // Echo volume, echo delay, echo repeat, reverb volume, reverb time.
    Fader(1077, 193, 34, 68, 17, 70),
    Fader(1078, 193, 67, 68, 17, 70),
    Fader(1079, 193, 99, 68, 17, 70),
    Fader(1080, 193, 131, 68, 17, 70),
    Fader(1081, 193, 164, 68, 17, 70),
    // Treble, mid, bass of the effect: shown, not moved.
    Fader(1082, 193, 218, 68, 17, 70),
    Fader(1083, 193, 251, 68, 17, 70),
    Fader(1084, 193, 283, 68, 17, 70),
    Readout(1085, 30, 54, 30, 11),
    Readout(1086, 62, 54, 27, 11),
    Readout(1087, 94, 54, 27, 11),
    Readout(1088, 126, 54, 27, 11),
    Readout(1089, 159, 54, 27, 11),
    Readout(1090, 213, 54, 29, 11),
    Readout(1091, 245, 54, 29, 11),
    Readout(1092, 277, 54, 29, 11),
    // Rooms: the lit pictures first, the clickable unlit ones over them, so
    // hiding an unlit button uncovers its lit picture.
    Picture(1093, 195, 16, 19, 32, 13, true),
    Picture(1094, 196, 58, 19, 32, 13, true),
    Picture(1095, 197, 100, 19, 32, 13, true),
    ClickPicture(1096, 198, 16, 19, 32, 13, true),
    ClickPicture(1097, 199, 58, 19, 32, 13, true),
    ClickPicture(1098, 202, 100, 19, 32, 13, true),
};

constexpr DialogTemplate kTemplate{191, "", 324, 153, "宋体", 12, kItems};

} // namespace

const DialogTemplate& EffectPanelTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
