#pragma once

namespace melvaro {

// One axis of a fader: the track length along it, the thumb size along it, the
// margins at its start and end (top and bottom when vertical, left and right
// when horizontal) and the value range. The thumb covers [start, length − end]
// over the range; the minimum lies at the start.
struct FaderAxis {
    int length = 0;
    int thumb = 0;
    int startMargin = 0;
    int endMargin = 0;
    int minimum = 0;
    int maximum = 100;
};

// The thumb centre of a value: start + trunc((value − min) / (max − min) × travel) + thumb/2,
// in double precision, truncated toward zero. An empty range puts the thumb at the start.
int FaderValueToPixel(const FaderAxis& axis, int value);

// The value of a thumb-centre pixel: trunc((pixel − thumb/2 − start) / travel × (max − min) + min).
// A track without travel gives the minimum.
int FaderPixelToValue(const FaderAxis& axis, int pixel);

// A dragged thumb centre stays in [start + thumb/2, length − thumb/2 − end]. With an odd
// thumb size the upper end lies one pixel beyond the pixel of the maximum.
int FaderClampPixel(const FaderAxis& axis, int pixel);

} // namespace melvaro
