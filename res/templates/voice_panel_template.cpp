#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

constexpr std::uint32_t kToggle = style::kPushLike;

// Template 209: the voice panel, a caption-less popup (162 x 43 units) with
// the four vocal-removal choices as one radio group in value order 1..4.
constexpr DialogItem kItems[] = {
    TitleStrip(0, 0),
    DefButton(1, "X", 154, 0, 8, 8),
    Button(2, "Cancel", 91, 29, 50, 14, false),
    Radio(1108, "关闭", 21, 22, 30, 9, kToggle | style::kGroup | style::kTabStop),
    Radio(1109, "左", 55, 22, 26, 9, kToggle),
    Radio(1110, "右", 80, 22, 26, 9, kToggle),
    Radio(1111, "左--右", 106, 22, 38, 9, kToggle),
    Group(3, 10, 156, 30),
};

constexpr DialogTemplate kTemplate{209, "", 162, 43, "宋体", 12, kItems};

} // namespace

const DialogTemplate& VoicePanelTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
