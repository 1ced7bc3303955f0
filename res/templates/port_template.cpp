#include "res/templates.h"
#include "res/templates/template_items.h"

namespace melvaro::res {
namespace {

using namespace items;

// Template 187: the serial port choice. The nine COM buttons are one group;
// the ticked index (0..8) is the dialog's value. Beside each button the device
// that COM name stands for on this machine (1074..1082); 选择设备 points the
// ticked COM name at a device that is present.
constexpr DialogItem kItems[] = {
    TitleStrip(0, 0),
    TitleStrip(138, 0),
    Group(6, 12, 288, 128),
    Radio(1065, "COM1", 14, 22, 36, 10, style::kGroup | style::kTabStop),
    Radio(1066, "COM2", 14, 35, 36, 10),
    Radio(1067, "COM3", 14, 48, 36, 10),
    Radio(1068, "COM4", 14, 61, 36, 10),
    Radio(1069, "COM5", 14, 74, 36, 10),
    Radio(1070, "COM6", 14, 87, 36, 10),
    Radio(1071, "COM7", 14, 100, 36, 10),
    Radio(1072, "COM8", 14, 113, 36, 10),
    Radio(1073, "COM9", 14, 126, 36, 10),
    Text(1074, "", 54, 23, 234, 10),
    Text(1075, "", 54, 36, 234, 10),
    Text(1076, "", 54, 49, 234, 10),
    Text(1077, "", 54, 62, 234, 10),
    Text(1078, "", 54, 75, 234, 10),
    Text(1079, "", 54, 88, 234, 10),
    Text(1080, "", 54, 101, 234, 10),
    Text(1081, "", 54, 114, 234, 10),
    Text(1082, "", 54, 127, 234, 10),
    Button(1083, "选择设备...", 14, 148, 70, 14),
    DefButton(1, "确定", 170, 148, 54, 14),
    Button(2, "取消", 234, 148, 54, 14),
};

constexpr DialogTemplate kTemplate{187, "通讯端口设置", 300, 170, "宋体", 12, kItems};

} // namespace

const DialogTemplate& PortTemplate() {
    return kTemplate;
}

} // namespace melvaro::res
