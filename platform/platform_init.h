#pragma once

namespace melvaro::platform {

// Everything the layer sets up once per process, after the QApplication exists
// and before the first window: today the font substitutions.
void Initialize();

} // namespace melvaro::platform
