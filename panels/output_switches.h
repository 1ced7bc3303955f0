#pragma once

#include <span>

// Which mix shares an output channel takes: a left output no right-hand
// signal, a right output no left-hand one, the bass output only the music.
// The crossover lists belong to the bass output alone.
namespace melvaro::panel {

// The output whose crossover points and phase the panel sets.
inline constexpr int kBassOutput = 3;

struct OutputSwitchRow {
    int output;
    // Switched on, in the order of the share faders 1001 to 1005:
    // microphone, music left, music right, effect left, effect right.
    bool shares[5];
    bool lists; // the crossover lists take input
};

// One row per output, 0 to 7.
std::span<const OutputSwitchRow> OutputSwitches();

// Whether share fader `faderId` (1001 to 1005) is switched on for `output`;
// any other fader is always on. An output outside 0 to 7 switches nothing off.
bool ShareSwitchedOn(int output, int faderId);
bool ListsEnabled(int output);

} // namespace melvaro::panel
