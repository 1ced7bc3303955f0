#pragma once

#include <span>
#include <string_view>

// Menu 128 and accelerator table 128 of the main frame, as data.
namespace melvaro::res {

struct MenuItem {
    int id;                // 0 for a separator
    std::string_view text; // UTF-8; "&" marks the mnemonic
    bool grayed;           // shown grey from the start
};

struct Menu {
    std::string_view text;
    std::span<const MenuItem> items;
};

struct Accelerator {
    std::string_view keys; // in the portable key-sequence form, e.g. "Ctrl+O"
    int id;
};

std::span<const Menu> MainMenu();                // 128
std::span<const Accelerator> MainAccelerators(); // 128

} // namespace melvaro::res
