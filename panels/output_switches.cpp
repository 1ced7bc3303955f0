#include "panels/output_switches.h"

#include "res/main_panel_ids.h"

namespace melvaro::panel {
namespace {

namespace ids = res::main_panel;

constexpr int kShareFaders[] = {ids::kShareMicFader, ids::kShareMusicLeftFader,
                                ids::kShareMusicRightFader, ids::kShareEffectLeftFader,
                                ids::kShareEffectRightFader};

constexpr bool on = true;
constexpr bool off = false;

// clang-format off
constexpr OutputSwitchRow kSwitches[] = {
    // output, mic, music left, music right, effect left, effect right, lists
    {0, {on,  on,  off, on,  off}, off}, // left of the left-right pair
    {1, {on,  off, on,  off, on }, off}, // right
    {2, {on,  on,  on,  on,  on }, off}, // centre
    {3, {off, on,  on,  off, off}, on }, // bass
    {4, {on,  on,  off, on,  off}, off}, // auxiliary 1 left
    {5, {on,  off, on,  off, on }, off}, // auxiliary 1 right
    {6, {on,  on,  off, on,  off}, off}, // auxiliary 2 left
    {7, {on,  off, on,  off, on }, off}, // auxiliary 2 right
};
// clang-format on

const OutputSwitchRow* RowOf(int output) {
    return output >= 0 && output < 8 ? &kSwitches[output] : nullptr;
}

} // namespace

std::span<const OutputSwitchRow> OutputSwitches() {
    return kSwitches;
}

bool ShareSwitchedOn(int output, int faderId) {
    const OutputSwitchRow* row = RowOf(output);
    if (row == nullptr)
        return true;
    for (int i = 0; i < 5; ++i) {
        if (kShareFaders[i] == faderId)
            return row->shares[i];
    }
    return true;
}

bool ListsEnabled(int output) {
    const OutputSwitchRow* row = RowOf(output);
    return row != nullptr && row->lists;
}

} // namespace melvaro::panel
