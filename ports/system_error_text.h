#pragma once

#include <string>

namespace melvaro {

// The system's readable text for an errno value ("Input/output error").
// Safe to call from any thread.
std::string SystemErrorText(int error);

} // namespace melvaro
