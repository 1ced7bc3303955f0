#pragma once

#include <string>

namespace melvaro {

// What the window thread knows about the conversation with the device. Texts are
// byte strings with explicit lengths: a 0 byte in a reply is data.
struct ProtocolState {
    std::string lastCommand;    // what the next reply is compared with
    std::string replyText;      // the reply being assembled
    bool replyComplete = false; // a "}" arrived since a reply timer last looked
    bool deviceConnected = false;

    void Reset() { *this = ProtocolState{}; }
};

} // namespace melvaro
