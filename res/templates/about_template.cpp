/*
 * Describes the About box as template 100 with three controls: the program icon from
 * kProgramIconId, an unaddressed caption text, and the default button with id 1.
 */
#include "res/resource_ids.h"
#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 100: the About box.
constexpr DialogItem kItems[] = {
    {kNoControlId, ControlKind::Icon, "", 11, 17, 20, 20, 0, true, kProgramIconId},
    Text(kNoControlId, "Melvaro ", 40, 10, 119, 8),
    DefButton(1, "确定", 178, 7, 50, 14),
};

constexpr DialogTemplate kTemplate{100, "关于", 237, 56, "宋体", 9, kItems};

} // namespace

const DialogTemplate& AboutTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
