/*
 * Holds the main frame's menu bar and accelerator table as constexpr arrays and hands them out as
 * spans over that static storage, so callers read them without copying or owning anything.
 */
#include "res/menus.h"

#include <array>

namespace melvaro::res {
namespace {

// The entry with id 0 and empty text is the separator.
constexpr std::array kFileItems{
    MenuItem{57601, "打开数据配置文件", false},
    MenuItem{57604, "配置数据另存为", false},
    MenuItem{0, "", false},
    MenuItem{57665, "退出", false},
};
// Only the last entry, the Ethernet setting, starts greyed.
constexpr std::array kCommItems{
    MenuItem{32771, "联机", false},
    MenuItem{32772, "断开联接", false},
    MenuItem{32773, "保存数据到设备", false},
    MenuItem{32776, "重发未确认的改动", false},
    MenuItem{0, "", false},
    MenuItem{32774, "通讯端口设置", false},
    MenuItem{32775, "以太网络设置", true},
};
constexpr std::array kHelpItems{
    MenuItem{57664, "关于", false},
};
// Each Menu spans one of the item arrays above; those are static, so the spans stay valid for the
// whole run.
constexpr std::array kMenu{
    Menu{"文件(&F) ", kFileItems},
    Menu{"通讯(&C)  ", kCommItems},
    Menu{"帮助(&H)  ", kHelpItems},
};

// Besides Ctrl+O the table holds the framework's standard keys; none of them
// does anything of the program's own.
constexpr std::array kAccelerators{
    Accelerator{"Ctrl+O", 57601},        Accelerator{"Ctrl+N", 57600},
    Accelerator{"Ctrl+S", 57603},        Accelerator{"Ctrl+Z", 57643},
    Accelerator{"Alt+Backspace", 57643}, Accelerator{"Ctrl+X", 57635},
    Accelerator{"Shift+Del", 57635},     Accelerator{"Ctrl+C", 57634},
    Accelerator{"Ctrl+Ins", 57634},      Accelerator{"Ctrl+V", 57637},
    Accelerator{"Shift+Ins", 57637},     Accelerator{"F6", 57680},
    Accelerator{"Shift+F6", 57681},
};

} // namespace

// Ctrl+O in the accelerator table carries 57601, the id of the first File entry, so the key and
// that entry raise the same command.
std::span<const Menu> MainMenu() {
    return kMenu;
}
std::span<const Accelerator> MainAccelerators() {
    return kAccelerators;
}

} // namespace melvaro::res
