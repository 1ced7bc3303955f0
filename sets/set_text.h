#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/parameter_block.h"

namespace melvaro {

// A parameter set as text a person can read, edit, compare and review: TOML,
// one key per parameter, under the names and in the units of the panels, and
// grouped in tables the way the names are ("micTone[1].bass" is `bass` in
// table [micTone.1], "outputVolume[3]" is `3` in [outputVolume]). A byte
// outside its field's range is written "#N", so a set read back is the same
// 97 bytes whatever it held.
std::string ExportSetText(const ParameterBlock& block);

struct SetTextError {
    int line = 0; // 1-based; 0 when the error belongs to no line (a missing parameter)
    std::string message;
};

struct ImportedSet {
    std::optional<ParameterBlock> block; // only when there is no error
    std::vector<SetTextError> errors;    // in line order
};

// Checks what the TOML reader of the distribution cannot be trusted with
// (it asserts on a NUL, reaches unreachable code on some non-ASCII outside
// quotes, and recurses once per level of nesting): a NUL byte, anything
// that is not UTF-8, a non-ASCII character outside strings and comments
// (where TOML allows none anyway), and keys or brackets nested deeper than
// any of our files can be (said with `tooDeepMessage`). Strings and comments
// are skipped as TOML reads them. Any text from outside passes here first.
std::optional<SetTextError> UnsafeTomlText(std::string_view text, std::string_view tooDeepMessage);

// Reads a set written by ExportSetText or by hand. Every parameter must be
// there exactly once; each mistake is reported with its line.
ImportedSet ImportSetText(std::string_view text);

// The TOML table path of a parameter name: "micTone[1].bass" -> micTone, 1, bass.
std::vector<std::string> NamePath(std::string_view name);

} // namespace melvaro
