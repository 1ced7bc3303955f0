#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reply_faults.h"

namespace melvaro::sim {

// Everything the command line of melvaro-sim chooses.
struct SimOptions {
    std::string linkPath;  // --link: a symbolic link to the slave, made and removed by us
    std::string loadFile;  // --load: the block to start with
    std::string storeFile; // --store: where "{save}" writes the block
    std::string logFile;   // --log: frames go here instead of stdout
    bool pace = false;     // --pace: both directions at the speed of a 9600 baud 8N2 line
    FaultOptions faults;
    bool help = false;

    // Parses the arguments after the program name. On a mistake, `error` says what
    // is wrong and nothing is returned.
    static std::optional<SimOptions> Parse(const std::vector<std::string>& args,
                                           std::string& error);

    static std::string Usage();
};

} // namespace melvaro::sim
