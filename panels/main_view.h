#pragma once

#include "device/live_sender.h"

namespace melvaro {

// The view whose link and reply timer the panels' send routines use; set by
// the main panel when it is created, null before.
CommandSink*& mainView();

} // namespace melvaro
