#pragma once

#include <span>

#include "platform/resources.h"

namespace melvaro::res {

// The program's string table; the application hands it to
// platform::SetStringTable once at start-up.
std::span<const platform::StringEntry> StringTable();

} // namespace melvaro::res
