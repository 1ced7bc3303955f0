/*
 * Loads a parameter file into a scratch block and copies it into the shared block only when it
 * reads correctly and passes the range check. Every outcome is reported through the host's boxes
 * and status line. Save as writes the shared block, adding .vpz to a bare name. The start-up load
 * also resets the file name on some failures.
 */
#include "app/parameter_file_commands.h"

#include "app/texts.h"
#include "device/parameter_file.h"
#include "device/range_report.h"

namespace melvaro {
namespace {

// The box's own words, then the file and the system's reason on a line of
// their own, as the open-failure box of a port says which device and why.
std::string WithReason(std::string_view box, const std::string& path, const FileResult& result) {
    std::string text(box);
    // Without a system message the box's own words are returned unchanged.
    if (!result.systemMessage.empty()) {
        text += '\n';
        text += path;
        text += ": ";
        text += result.systemMessage;
    }
    return text;
}

} // namespace

CParameterFileCommands::CParameterFileCommands(FileCommandsHost& host, ParameterBlock& block)
    : host_(host), block_(block) {}

std::string CParameterFileCommands::WithDefaultExtension(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last path part counts: "/a.b/set" becomes "/a.b/set.vpz", while "set.v1" and a path
    // ending in '/' stay as they are.
    if (name.empty() || name.find('.') != std::string::npos) {
        return path;
    }
    return path + ".vpz";
}

void CParameterFileCommands::OnFileOpen() {
    const std::optional<std::string> path = host_.AskOpenPath();
    // Cancel (nullopt) and an empty path both do nothing.
    if (!path || path->empty()) {
        return;
    }
    Load(*path, false);
}

void CParameterFileCommands::LoadAtStartup() {
    if (!currentFilePath.empty()) {
        Load(currentFilePath, true);
    }
}

void CParameterFileCommands::Load(const std::string& path, bool atStartup) {
    // Loading into a local block means a failed or out-of-range file leaves the current parameters
    // untouched.
    ParameterBlock loaded;
    const FileResult result = LoadParameterFile(path, loaded);
    switch (result.status) {
    case FileStatus::Ok:
        // Bytes no panel can show and the device does not expect are not
        // taken in silence (and never written on to the device from here).
        if (const std::string outside = OutOfRangeText(loaded); !outside.empty()) {
            if (atStartup) {
                // At start-up the command-line name is dropped, so it is no longer shown as the
                // current file.
                currentFilePath = texts::kNoFile;
            }
            host_.ErrorBox(std::string(texts::kFileOutOfRangeBox) + "\n" + outside,
                           texts::kTitleWarning);
            if (atStartup) {
                host_.ShowFile(texts::kNoFile);
            }
            host_.ShowMessage(texts::kFileLoadFailed, false);
            return;
        }
        block_ = loaded;
        host_.ShowFile(path);
        host_.ShowMessage(texts::kFileLoaded, true);
        // RefreshPanel comes after the copy so the panels show the new values.
        host_.RefreshPanel();
        return;
    case FileStatus::InvalidSize:
        if (atStartup) {
            currentFilePath = texts::kNoFile;
        }
        host_.ErrorBox(texts::kFileInvalidBox, texts::kTitleWarning);
        if (atStartup) {
            host_.ShowFile(texts::kNoFile);
        }
        host_.ShowMessage(texts::kFileLoadFailed, false);
        return;
    // Any other status is an open failure, reported with the path and the system's reason; the
    // start-up name is not reset here.
    default:
        host_.ErrorBox(WithReason(texts::kFileOpenFailedBox, path, result), texts::kTitleWarning);
        host_.ShowMessage(texts::kFileLoadFailed, false);
        return;
    }
}

void CParameterFileCommands::OnFileSaveAs() {
    const std::optional<std::string> chosen = host_.AskSavePath();
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::string path = WithDefaultExtension(*chosen);
    const FileResult result = SaveParameterFile(path, block_);
    switch (result.status) {
    case FileStatus::Ok:
        host_.ShowMessage(texts::kFileSaved, true);
        return;
    // A short write gets the error title, while a create failure (default) gets the warning title.
    case FileStatus::ShortWrite:
        host_.ErrorBox(WithReason(texts::kFileSaveFailedBox, path, result), texts::kTitleError);
        host_.ShowMessage(texts::kFileSaveFailed, false);
        return;
    default:
        host_.ErrorBox(WithReason(texts::kFileCreateFailedBox, path, result), texts::kTitleWarning);
        host_.ShowMessage(texts::kFileSaveFailed, false);
        return;
    }
}

} // namespace melvaro
