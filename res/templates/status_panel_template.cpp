#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 145: the status strip under the main panel (511 x 24 units), laid
// over background 144 (1024 x 53), which is centred on it.
constexpr DialogItem kItems[] = {
    DefButton(1, "OK", 455, 5, 50, 14, false),
    Button(2, "Cancel", 455, 5, 50, 14, false),
    Text(1066, "", 21, 9, 146, 10),                  // port state
    Text(1067, "", 189, 9, 118, 10, style::kCenter), // outcome message
    {1068, ControlKind::Edit, "", 317, 9, 126, 12, style::kReadOnly | style::kAutoHScroll, true,
     0}, // open parameter file
};

constexpr DialogTemplate kTemplate{145, "", 511, 24, "宋体", 12, kItems};

} // namespace

const DialogTemplate& StatusPanelTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
