#pragma once

class QObject;
class QAccessibleInterface;
class QString;

namespace melvaro {

// What a screen reader gets from the picture-based controls: a fader is a
// slider with its value, range and (when its panel gives one) a reading such
// as "-20 dB"; a readout is a static text whose value is the digits it shows.
// The widgets install the factory themselves when the first one is made.
void InstallWidgetAccessibility();

} // namespace melvaro
