#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace melvaro {

// Runs melvaro-sim as a child process for `melvaro --demo`: the virtual
// pre-amplifier on a pseudo-terminal, ended when this object goes away.
class CDemoDevice {
public:
    CDemoDevice() = default;
    CDemoDevice(const CDemoDevice&) = delete;
    CDemoDevice& operator=(const CDemoDevice&) = delete;
    ~CDemoDevice();

    // Starts the simulator and waits for its device path. On failure returns
    // false with a readable reason in error.
    bool Start(const std::string& simulator, const std::string& logFile, std::string& error);
    void Stop();

    const std::string& DevicePath() const { return devicePath_; }

    // Where the simulator is: $MELVARO_SIM, beside this program, in the build
    // tree's sim/ folder, or on PATH. Empty when none is found.
    static std::string FindSimulator();

    // The folder of the simulator's frame logs: $XDG_STATE_HOME/melvaro, else
    // ~/.local/state/melvaro (a relative XDG_STATE_HOME counts as unset).
    static std::filesystem::path LogFolder();

    // Makes the folder, removes the frame logs in it older than a week, and
    // returns the path of a new log named after now and this process.
    // On failure returns an empty path with the reason in error.
    static std::filesystem::path PrepareLog(const std::filesystem::path& folder,
                                            std::filesystem::file_time_type now,
                                            std::string& error);

private:
    pid_t child_ = -1;
    int stdinFd_ = -1; // its stdin: closing it ends the simulator even if we crash
    std::string devicePath_;
};

} // namespace melvaro
