#pragma once

#include <cstdint>

namespace melvaro {

// What the session is doing. At most one bulk exchange runs at a time; live
// replies are awaited beside it (or beside none).
enum class Exchange : std::uint8_t {
    None,
    Open,  // the port is being opened (a network port: up to 2 s, off the loop thread)
    Read,  // "{read}" sent, the 103-byte reply awaited
    Write, // the bulk write sent
    Store, // "{save}" sent
    Close, // "{exit}" sent by Disconnect
    Live,  // a live command's reply (only in events: never the running exchange)
};

// Name for logs and reports ("read", "write", ...).
const char* ExchangeName(Exchange exchange);

struct SessionState {
    Exchange running = Exchange::None; // Open, Read, Write, Store, Close or None
    bool liveAwaited = false;          // a live command's reply timer runs
    bool connected = false;            // the device answered a read, write or store
    bool portOpen = false;             // the link has an open port (it may still be silent)

    // A read, write, store, close or open is under way: nothing that starts
    // another may run (the window's connect, disconnect, store, port menu).
    bool Busy() const { return running != Exchange::None; }

    friend bool operator==(const SessionState&, const SessionState&) = default;
};

} // namespace melvaro
