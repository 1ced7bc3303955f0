#include "widgets/fader_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace melvaro {

namespace {

int Truncate(double x) {
    // Out-of-range values (a value far outside its range) saturate instead of
    // overflowing the conversion.
    x = std::clamp(x, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
    return static_cast<int>(std::trunc(x));
}

int Travel(const FaderAxis& axis) {
    return axis.length - axis.endMargin - axis.thumb - axis.startMargin;
}

} // namespace

int FaderValueToPixel(const FaderAxis& axis, int value) {
    const double span = static_cast<double>(axis.maximum) - axis.minimum;
    int offset = 0;
    if (span != 0.0)
        offset = Truncate((static_cast<double>(value) - axis.minimum) / span * Travel(axis));
    return axis.startMargin + offset + axis.thumb / 2;
}

int FaderPixelToValue(const FaderAxis& axis, int pixel) {
    const int travel = Travel(axis);
    if (travel == 0)
        return axis.minimum;
    const double span = static_cast<double>(axis.maximum) - axis.minimum;
    return Truncate((static_cast<double>(pixel) - axis.thumb / 2 - axis.startMargin) / travel *
                        span +
                    axis.minimum);
}

int FaderClampPixel(const FaderAxis& axis, int pixel) {
    const int low = axis.startMargin + axis.thumb / 2;
    const int high = axis.length - axis.thumb / 2 - axis.endMargin;
    // A thumb longer than its track has no travel: it stays at the start.
    return std::max(low, std::min(pixel, high));
}

} // namespace melvaro
