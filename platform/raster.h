#pragma once

#include "platform/color_ref.h"

#include <QImage>
#include <QRect>

namespace melvaro::platform {

// Block transfers between pictures, with the three raster operations the
// controls draw with. Pictures are 32-bit (QImage::Format_RGB32); a source in
// another format is converted on the fly.
enum class RasterOp {
    SrcCopy, // destination := source
    SrcAnd,  // destination := destination AND source
    SrcPaint // destination := destination OR source
};

// Copies the w x h block at (sx, sy) of the source to (x, y) of the destination,
// clipped to both pictures.
void BitBlt(QImage& destination, int x, int y, int w, int h, const QImage& source, int sx, int sy,
            RasterOp op);

// 0xFF000000 stands for "the colour of the image's own pixel at the pick point".
inline constexpr ColorRef kPickPixelColour = 0xFF000000;

// Builds the mask of an image for a transparent colour: a monochrome picture of
// the image's size with 1 (white) where the image has that colour and 0 (black)
// elsewhere. The image itself is changed: its transparent pixels become black,
// so that AND-ing the mask and then OR-ing the image draws it see-through.
// A null image gives a null mask.
QImage BuildMask(QImage& image, ColorRef colour, int pickX, int pickY);

// The dotted focus rectangle, drawn by inverting every other pixel of the
// rectangle's one-pixel border; drawing it twice removes it.
void DrawFocusRect(QImage& picture, const QRect& rect);

// A 32-bit picture, converted once from whatever the resource held.
QImage ToRasterFormat(const QImage& image);

} // namespace melvaro::platform
