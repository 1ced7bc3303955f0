/*
 * Gives the static control a hand pointer as soon as it is built.
 */
#include "widgets/hand_static.h"

#include "platform/resources.h"

namespace melvaro {

CHandStatic::CHandStatic(QWidget* parent) : StaticControl(parent) {
    setCursor(platform::HandCursor());
}

} // namespace melvaro
