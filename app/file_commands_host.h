#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace melvaro {

// What the parameter-file commands need from the view.
class FileCommandsHost {
public:
    virtual ~FileCommandsHost() = default;
    // The file dialogs; nothing when cancelled.
    virtual std::optional<std::string> AskOpenPath() = 0;
    virtual std::optional<std::string> AskSavePath() = 0;
    // A modal box with the error icon.
    virtual void ErrorBox(std::string_view text, std::string_view title) = 0;
    virtual void ShowMessage(std::string_view text, bool good) = 0;
    virtual void ShowFile(std::string_view text) = 0;
    virtual void RefreshPanel() = 0;
};

} // namespace melvaro
