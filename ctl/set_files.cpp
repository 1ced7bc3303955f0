/*
 * Loads and saves parameter sets in one of two forms, chosen by the file name. A name ending in
 * .toml, in any case, is handled as text through ImportSetText and ExportSetText; any other name
 * is handled as the binary parameter file. Loads return a LoadedSet that holds either the block or
 * an error prefixed with the path. Saves return an error text, which is empty on success. Text
 * saves write a temporary file and rename it over the target, and ConversionOutputProblem is
 * checked before a conversion writes its output.
 */
#include "ctl/set_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "device/parameter_file.h"
#include "sets/set_text.h"

namespace melvaro::ctl {

// Lowercases only ASCII letters in the last five characters, so "SET.TOML" counts; a path shorter
// than five characters cannot qualify.
bool IsTextSet(const std::string& path) {
    if (path.size() < 5) {
        return false;
    }
    std::string tail = path.substr(path.size() - 5);
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return tail == ".toml";
}

namespace {

// The same test for ".vpz", used only to refuse a text output that is named as a binary file.
bool IsParameterFileName(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return tail == ".vpz";
}

} // namespace

LoadedSet LoadBinarySet(const std::string& path) {
    LoadedSet loaded;
    ParameterBlock block;
    const FileResult result = LoadParameterFile(path, block);
    switch (result.status) {
    case FileStatus::Ok:
        loaded.block = block;
        break;
    case FileStatus::InvalidSize:
        loaded.error = path + ": not a parameter file (it must be exactly 97 bytes long)";
        break;
    // Any other failure passes on the system's message.
    default:
        loaded.error = path + ": cannot read the file (" + result.systemMessage + ")";
        break;
    }
    return loaded;
}

LoadedSet LoadTextSet(const std::string& path) {
    LoadedSet loaded;
    // Reading in binary mode hands the text to the parser byte for byte, line endings included.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        loaded.error = path + ": cannot read the file (" + std::strerror(errno) + ")";
        return loaded;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const ImportedSet imported = ImportSetText(text.str());
    if (imported.block) {
        loaded.block = imported.block;
        return loaded;
    }
    // Each error becomes its own line, "path:line: message"; a line of 0, as for a missing
    // parameter, drops the number, giving "a.toml: missing parameter x".
    for (const SetTextError& error : imported.errors) {
        if (!loaded.error.empty()) {
            loaded.error += '\n';
        }
        loaded.error += path + ":";
        if (error.line > 0) {
            loaded.error += std::to_string(error.line) + ":";
        }
        loaded.error += " " + error.message;
    }
    return loaded;
}

std::string ConversionOutputProblem(const std::string& input, const std::string& output,
                                    bool text) {
    std::error_code error;
    // Equal names catch the case before either file exists; the error_code overload of equivalent
    // does not throw, and a failure there counts as different files.
    if (output == input || std::filesystem::equivalent(input, output, error)) {
        return output + " is the input file: name another file for the output";
    }
    // A text output is refused only when it is named .vpz; any other name is allowed.
    if (text && !IsTextSet(output) && IsParameterFileName(output)) {
        return output + ": the text of a set goes into a .toml file, not a .vpz";
    }
    // A binary output is refused only when it is named .toml.
    if (!text && IsTextSet(output)) {
        return output + ": the 97 bytes of a set go into a .vpz file, not a .toml";
    }
    return {};
}

LoadedSet LoadSet(const std::string& path) {
    return IsTextSet(path) ? LoadTextSet(path) : LoadBinarySet(path);
}

std::string SaveText(const std::string& path, const std::string& text) {
    // Written beside the target and renamed over it, so a failure leaves an
    // existing file whole.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    // O_EXCL makes the open fail rather than reuse an existing file of that name, and the pid
    // keeps two processes apart; the umask narrows 0666.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return path + ": cannot write the file (" + std::strerror(errno) + ")";
    }
    std::size_t done = 0;
    int error = 0;
    // write may store fewer bytes than asked, so the loop resumes from done, and an interrupted
    // call is retried.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync comes before rename so the data is on disk when the name appears; close still runs
    // after an earlier error, keeping only the first error.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    // On any failure the temporary file is removed; the target is untouched because the rename
    // never happened or failed.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return path + ": cannot write the file (" + std::strerror(error) + ")";
    }
    return {};
}

std::string SaveSet(const std::string& path, const ParameterBlock& block) {
    // Only the text form goes through the temporary-and-rename path here; the binary form is left
    // to SaveParameterFile.
    return IsTextSet(path) ? SaveText(path, ExportSetText(block)) : SaveBinarySet(path, block);
}

std::string SaveBinarySet(const std::string& path, const ParameterBlock& block) {
    const FileResult result = SaveParameterFile(path, block);
    if (!result.ok()) {
        return path + ": cannot write the file (" + result.systemMessage + ")";
    }
    return {};
}

} // namespace melvaro::ctl
