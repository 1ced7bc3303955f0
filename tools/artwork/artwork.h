#pragma once

#include <QImage>
#include <QRect>

#include "bitmap_sink.h"
#include "platform/dialog_template.h"

// The generator's parts. Each draws its pictures from the dialog templates and
// hands them to the sink.
namespace melvaro::artwork {

void DrawMainPanel(BitmapSink& sink);   // 132 and every control picture on it
void DrawEffectPanel(BitmapSink& sink); // 192 to 202
void DrawSmallArt(BitmapSink& sink);    // 131, 144, 189, cursor, icons

// Where a template control lies in its dialog, in pixels. Faders and pictures
// take the size of their bitmap, as they do on screen.
QRect ControlRect(const platform::DialogItem& item);

// Previews: the panel with its controls in their starting state, for a look.
QImage ComposePanel(const BitmapSink& sink, const platform::DialogTemplate& dialog,
                    int backgroundId);

} // namespace melvaro::artwork
