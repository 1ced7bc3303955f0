#pragma once

class QObject;
class QAccessibleInterface;
class QString;
class QWidget;

namespace melvaro {

// What a screen reader gets from the picture-based controls: a fader is a
// slider whose value is its reading in the panel's units ("-20 dB"); a
// readout is a static text whose value and text are the digits it shows; a
// choice group is a group of radio buttons, or one check box or push button.
// The widgets install the factory themselves when the first one is made.
void InstallWidgetAccessibility();

// A window that holds choice groups shows each group once, where its first
// picture lies, and none of the group's pictures.
void MarkChoiceHost(QWidget* host);

} // namespace melvaro
