#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

constexpr std::uint32_t kToggle = style::kPushLike;

// Template 210: the pitch panel, a caption-less popup (264 x 31 units). The
// key-shift buttons are one radio group in value order 1..9; on screen they
// read b4 b3 b2 b1 RST #1 #2 #3 #4, all of one width and two units apart
// (the original's row had uneven gaps, and #1 to #4 touched).
constexpr DialogItem kItems[] = {
    TitleStrip(0, 0),
    TitleStrip(102, 0),
    Radio(1112, "#1", 147, 16, 26, 11, kToggle | style::kGroup | style::kTabStop),
    Radio(1113, "#2", 175, 16, 26, 11, kToggle),
    Radio(1114, "#3", 203, 16, 26, 11, kToggle),
    Radio(1115, "#4", 231, 16, 26, 11, kToggle),
    Radio(1116, "RST", 119, 16, 26, 11, kToggle),
    Radio(1117, "b1", 91, 16, 26, 11, kToggle),
    Radio(1118, "b2", 63, 16, 26, 11, kToggle),
    Radio(1119, "b3", 35, 16, 26, 11, kToggle),
    Radio(1120, "b4", 7, 16, 26, 11, kToggle),
    DefButton(1, "OK", 97, 25, 50, 6, false),
    Button(2, "X", 255, 0, 9, 8),
    Group(2, 10, 260, 19),
};

constexpr DialogTemplate kTemplate{210, "", 264, 31, "宋体", 12, kItems};

} // namespace

const DialogTemplate& PitchPanelTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
