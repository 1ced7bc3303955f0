#pragma once

#include <string>

#include "parameter_block.h"

namespace melvaro {

enum class FileStatus {
    Ok,
    CannotOpen,   // the file could not be opened for reading
    InvalidSize,  // the file is not exactly 97 bytes long
    CannotCreate, // the file could not be created for writing
    ShortWrite,   // fewer than 97 bytes reached the file
};

struct FileResult {
    FileStatus status = FileStatus::Ok;
    std::string systemMessage; // the system's text for the failure, empty on success

    bool ok() const { return status == FileStatus::Ok; }
};

// Reads a 97-byte parameter file into the block; on any failure the block is unchanged.
FileResult LoadParameterFile(const std::string& path, ParameterBlock& block);

// Writes the block as a 97-byte parameter file. A regular file is replaced in one
// step (written beside it, then renamed), so a failure leaves the old file whole.
// Where the folder allows no such replacement but the file may be written, the
// file is overwritten where it stands.
FileResult SaveParameterFile(const std::string& path, const ParameterBlock& block);

} // namespace melvaro
