#pragma once

namespace melvaro {

// The selectors that say which repeated field a control edits: the tone set
// the MIC buttons chose, the output the output buttons chose, the effect
// program the effect panel chose. None of them is stored in files or frames;
// each session (each device) has its own.
struct Selectors {
    int micToneSet = 0;
    int output = 3;
    int effectProgram = 0;
};

} // namespace melvaro
