#pragma once

#include <optional>
#include <string>

#include "observed_line_settings.h"

namespace melvaro::sim {

// The pseudo-terminal the simulated device sits on: we hold the master, the program
// opens the slave as its serial port.
class PtyPair {
public:
    PtyPair() = default;
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair();

    // Opens a new pair; on failure returns the reason.
    std::optional<std::string> Open();

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // The settings the program put on the slave.
    std::optional<ObservedLineSettings> ReadLineSettings() const;

private:
    int master_ = -1;
    // Our own descriptor of the slave, kept open for the whole run. While no one has
    // the slave open, Linux reports POLLHUP on the master for ever (poll would spin)
    // and forgets the line settings; holding it lets the program close and re-open
    // the port as often as it likes.
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace melvaro::sim
