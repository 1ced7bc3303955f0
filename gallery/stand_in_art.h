#pragma once

namespace melvaro::gallery {

// Registers plain drawn pictures for every bitmap the gallery shows that the
// program's resources do not hold (artwork not linked or not yet drawn), at
// the sizes the controls expect, so the gallery always shows working controls.
// Returns how many stand-ins were needed.
int RegisterStandInArt();

} // namespace melvaro::gallery
