#include "res/string_table.h"

namespace melvaro::res {
namespace {

constexpr platform::StringEntry kStrings[] = {
    // Failure of the socket start-up, which ends the program.
    {104, "Windows 通信端口初始化失败。"},
    // Document strings of template 128: window title, no document name, new
    // file "Varnel", no filter name, extension, shell file type and its name.
    {128, "Melvaro\n\nVarnel\n\n.vpz\nTervox.Document\nVarnel Document"},
    {57344, "Melvaro"}, // application title
    {57345, "就绪"},    // ready
};

} // namespace

std::span<const platform::StringEntry> StringTable() {
    return kStrings;
}

} // namespace melvaro::res
