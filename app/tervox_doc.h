#pragma once

namespace melvaro {

// The document holds nothing: the device's parameters live in the shared
// block, and files are read and written by the view. It is never modified, so
// closing the program never asks to save.
class CTervoxDoc {
public:
    bool IsModified() const { return false; }
};

} // namespace melvaro
