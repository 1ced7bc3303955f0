#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 187: the serial port choice. The nine COM buttons are one group;
// the ticked index (0..8) is the dialog's value.
constexpr DialogItem kItems[] = {
    TitleStrip(0, 0),
    Group(6, 12, 150, 54),
    Radio(1065, "COM1", 18, 24, 40, 10, style::kGroup | style::kTabStop),
    Radio(1066, "COM2", 64, 24, 40, 10),
    Radio(1067, "COM3", 110, 24, 40, 10),
    Radio(1068, "COM4", 18, 38, 40, 10),
    Radio(1069, "COM5", 64, 38, 40, 10),
    Radio(1070, "COM6", 110, 38, 40, 10),
    Radio(1071, "COM7", 18, 52, 40, 10),
    Radio(1072, "COM8", 64, 52, 40, 10),
    Radio(1073, "COM9", 110, 52, 40, 10),
    DefButton(1, "确定", 28, 74, 46, 14),
    Button(2, "取消", 88, 74, 46, 14),
};

constexpr DialogTemplate kTemplate{187, "通讯端口设置", 162, 94, "宋体", 12, kItems};

} // namespace

const DialogTemplate& PortTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
