#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 130: the main panel, a frameless child laid over background 132
// (480 x 313 units = 960 x 626 pixels). Each pair of pictures at one place is
// a choice: the unlit one takes the click, the lit one shows the selection.
constexpr DialogItem kItems[] = {
    // Enter and Esc land on these; the panel ignores both.
    Button(1, "OK", 430, 0, 50, 14, false),
    Button(2, "Cancel", 430, 159, 50, 14, false),

    // Microphone section. MIC 1/2, 3/4, 5/6 each pick tone set 0 or 1.
    Picture(1039, 156, 5, 4, 31, 13, true),
    ClickPicture(1040, 157, 5, 4, 31, 13, false),
    Picture(1041, 159, 5, 20, 31, 13, false),
    ClickPicture(1042, 158, 5, 20, 31, 13, true),
    Picture(1043, 161, 5, 35, 31, 13, true),
    ClickPicture(1044, 160, 5, 35, 31, 13, false),
    Picture(1045, 163, 5, 51, 31, 13, false),
    ClickPicture(1046, 162, 5, 51, 31, 13, true),
    Picture(1047, 164, 5, 67, 31, 13, true),
    ClickPicture(1048, 165, 5, 67, 31, 13, false),
    Picture(1049, 167, 5, 83, 31, 13, false),
    ClickPicture(1050, 166, 5, 83, 31, 13, true),
    Readout(1017, 116, 20, 29, 9),
    Fader(1015, 140, 124, 37, 9, 58),
    Readout(1019, 149, 20, 29, 9),
    Fader(1018, 140, 156, 37, 9, 57),
    Readout(1021, 182, 20, 29, 9),
    Fader(1020, 140, 187, 37, 9, 57),
    ClickPicture(1063, 182, 242, 7, 33, 14, true),
    ClickPicture(1072, 183, 242, 7, 33, 14, false),
    ClickPicture(1064, 184, 242, 25, 33, 14, true),
    ClickPicture(1073, 185, 242, 25, 33, 14, false),
    Fader(1026, 143, 257, 49, 10, 59),
    Readout(1022, 300, 20, 29, 9),
    Fader(1016, 141, 312, 36, 13, 60),
    {1103, ControlKind::Edit, "", 337, 40, 29, 7,
     style::kCenter | style::kAutoHScroll | style::kTabStop, true, 0},
    ClickPicture(1076, 190, 382, 5, 36, 24, true),
    Readout(1025, 429, 21, 30, 9),
    Fader(1024, 142, 440, 32, 10, 59),

    // Music section.
    ClickPicture(1028, 146, 5, 119, 31, 12, false),
    Picture(1029, 147, 5, 119, 31, 12, true),
    ClickPicture(1030, 148, 5, 134, 31, 12, true),
    Picture(1032, 149, 5, 134, 31, 12, false),
    ClickPicture(1033, 150, 5, 149, 31, 12, true),
    Picture(1034, 151, 5, 149, 31, 12, false),
    ClickPicture(1035, 152, 5, 165, 31, 12, true),
    Picture(1036, 153, 5, 165, 31, 12, false),
    ClickPicture(1037, 154, 5, 180, 31, 12, true),
    Picture(1038, 155, 5, 180, 31, 12, false),
    Readout(1007, 68, 120, 30, 10),
    Fader(1006, 136, 77, 132, 17, 56),
    ClickPicture(1104, 204, 113, 138, 35, 23, true),
    ClickPicture(1106, 206, 158, 138, 35, 23, true),
    Readout(1011, 210, 120, 30, 9),
    Fader(1008, 138, 217, 136, 13, 60),
    Readout(1013, 242, 120, 30, 9),
    Fader(1009, 138, 249, 136, 9, 58),
    Readout(1014, 276, 120, 30, 9),
    Fader(1010, 138, 279, 136, 9, 58),
    Readout(1023, 340, 120, 29, 9),
    Fader(1012, 139, 353, 136, 9, 58),
    {1101, ControlKind::Edit, "", 378, 139, 27, 7,
     style::kCenter | style::kAutoHScroll | style::kTabStop, true, 0},

    // Output section: eight output choices, then volume and the five shares.
    Picture(1054, 175, 35, 203, 22, 11, false),
    ClickPicture(1055, 173, 35, 203, 22, 11, true),
    Picture(1065, 177, 35, 214, 22, 11, false),
    ClickPicture(1056, 176, 35, 214, 22, 11, true),
    Picture(1058, 179, 11, 227, 46, 13, false),
    ClickPicture(1057, 178, 11, 227, 46, 13, true),
    Picture(1059, 180, 11, 242, 46, 13, true),
    ClickPicture(1060, 181, 11, 242, 46, 13, false),
    Picture(1061, 175, 35, 257, 22, 11, false),
    ClickPicture(1062, 173, 35, 257, 22, 11, true),
    Picture(1067, 177, 35, 268, 22, 11, false),
    ClickPicture(1066, 176, 35, 268, 22, 11, true),
    Picture(1068, 175, 35, 282, 22, 11, false),
    ClickPicture(1069, 173, 35, 282, 22, 11, true),
    Picture(1071, 177, 35, 293, 22, 11, false),
    ClickPicture(1070, 176, 35, 293, 22, 11, true),
    Fader(1027, 133, 81, 218, 26, 85),
    Fader(1001, 133, 126, 218, 26, 86),
    Fader(1002, 133, 173, 218, 26, 85),
    Fader(1003, 133, 220, 218, 26, 85),
    Fader(1004, 133, 268, 218, 26, 85),
    Fader(1005, 133, 316, 218, 26, 85),
    // Never shown and never checked; kept so the ids stay taken.
    {1107, ControlKind::CheckBox, "", 206, 211, 8, 8, style::kTabStop, false, 0},
    {1108, ControlKind::CheckBox, "", 300, 211, 8, 8, style::kTabStop, false, 0},
    Picture(1031, 169, 378, 215, 31, 13, true),
    ClickPicture(1051, 168, 378, 215, 31, 13, false),
    Picture(1052, 171, 417, 215, 31, 13, false),
    ClickPicture(1053, 170, 417, 215, 31, 13, true),
    // Drop-down lists; the height is that of the open list.
    {1074, ControlKind::ComboBox, "", 380, 248, 53, 78, style::kTabStop, true, 0},
    {1075, ControlKind::ComboBox, "", 380, 273, 53, 75, style::kTabStop, true, 0},
};

constexpr DialogTemplate kTemplate{130, "", 480, 313, "宋体", 12, kItems};

} // namespace

const DialogTemplate& MainPanelTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
