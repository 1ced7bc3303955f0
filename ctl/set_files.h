#pragma once

#include <optional>
#include <string>

#include "device/parameter_block.h"

namespace melvaro::ctl {

// A set on disk: the program's 97-byte .vpz file, or the text form when the
// name ends in ".toml".
bool IsTextSet(const std::string& path);

struct LoadedSet {
    std::optional<ParameterBlock> block;
    std::string error; // "FILE: why", one line per mistake (with its line) for text
};

LoadedSet LoadSet(const std::string& path);
// .toml reads as text whatever the name, for import.
LoadedSet LoadTextSet(const std::string& path);
LoadedSet LoadBinarySet(const std::string& path);

// Why `output` must not take a set turned from `input` into the other form
// (text when `text`, else the 97 bytes), empty when it may: it is the input
// itself, or its name says the other form. Either would destroy a file.
std::string ConversionOutputProblem(const std::string& input, const std::string& output, bool text);

// Writes the set; an existing file is replaced in one step. Returns the error,
// empty on success.
std::string SaveSet(const std::string& path, const ParameterBlock& block);
std::string SaveBinarySet(const std::string& path, const ParameterBlock& block);
std::string SaveText(const std::string& path, const std::string& text);

} // namespace melvaro::ctl
