#pragma once

#include <string>

#include "app/file_commands_host.h"
#include "device/parameter_block.h"

namespace melvaro {

// Open, Save as and the start-up load of a parameter file named on the command line.
class CParameterFileCommands {
public:
    CParameterFileCommands(FileCommandsHost& host, ParameterBlock& block);

    void OnFileOpen();
    void OnFileSaveAs();
    void LoadAtStartup();

    // The file named on the command line; empty when there is none.
    std::string currentFilePath;

    // A name typed without an extension gets ".vpz".
    static std::string WithDefaultExtension(const std::string& path);

private:
    void Load(const std::string& path, bool atStartup);

    FileCommandsHost& host_;
    ParameterBlock& block_;
};

} // namespace melvaro
