#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 188: which way the first exchange goes when connecting. Value 0
// reads the device into the PC, 1 writes the PC's data into the device.
constexpr DialogItem kItems[] = {
    TitleStrip(0, 0),
    Group(6, 12, 150, 56),
    Text(kNoControlId, "请选择联接方式：", 14, 20, 134, 10),
    Radio(1069, "读取设备中的数据到PC", 24, 35, 124, 10, style::kGroup | style::kTabStop),
    Radio(1070, "PC中的数据写入设备", 24, 50, 124, 10),
    DefButton(1, "确定", 28, 76, 46, 14),
    Button(2, "取消", 88, 76, 46, 14),
};

constexpr DialogTemplate kTemplate{188, "联机", 162, 96, "宋体", 12, kItems};

} // namespace

const DialogTemplate& LinkModeTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
