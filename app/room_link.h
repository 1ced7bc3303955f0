#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/parameter_block.h"
#include "session/device_holdings.h"

namespace melvaro {

// What an answer of the venue's service belongs to.
enum class RoomRequest { Join, Login, Read, Write, Store };

struct RoomAnswer {
    RoomRequest which = RoomRequest::Join;
    bool ok = false;
    // The service's HTTP status; 0 when it was not reached (or its
    // certificate was not trusted), `error` then says why.
    int status = 0;
    // The service's reason (its {"error": ...}), or the system's words.
    std::string error;
    // Join: the service's certificate is not trusted by this computer nor
    // pinned for the service; its SHA-256, for the user to accept or not.
    std::string untrustedFingerprint;
    // Login: the new API token.
    std::string token;
};

// The room as the service lists it: after a join and after a read.
struct RoomSnapshot {
    std::string title;
    bool online = false;
    ParameterBlock block{};
    Holdings holdings;
};

// One parameter changed at the device, by whoever changed it.
struct RoomChange {
    std::size_t offset = 0;
    std::uint8_t raw = 0;
    bool confirmed = true;
    bool stored = false;
    std::string user;
};

// What the window hears from its room, always on the window's thread.
class RoomLinkObserver {
public:
    virtual ~RoomLinkObserver() = default;
    // The outcome of a Join, Login, Read, Write or Store; `room` with a good
    // Join or Read.
    virtual void OnRoomAnswer(const RoomAnswer& answer, const RoomSnapshot* room) = 0;
    virtual void OnRoomChange(const RoomChange& change) = 0;
    // Which parameters the device may not hold or may lose changed otherwise
    // (a store, a change the device did not confirm): those parameters' flags.
    virtual void OnRoomHoldings(const std::vector<RoomChange>& flags) = 0;
    // The room's device went offline or came back at the service.
    virtual void OnRoomState(bool online, const std::string& error) = 0;
    // The service's answer to a live change sent with `id`.
    virtual void OnLiveAnswer(std::uint64_t id, bool ok, const std::string& error) = 0;
    // The connection to the service ended without a Leave.
    virtual void OnRoomLost(const std::string& reason) = 0;
};

// The window's road to one room of a venue through the venue's service.
// Every call returns at once (the network is someone else's thread); the
// outcomes come to the observer on the window's thread. At most one request
// runs at a time besides live changes.
class RoomLink {
public:
    virtual ~RoomLink() = default;

    // Looks the room up and opens the live socket: `token` the API token
    // (empty: none yet), `fingerprint` a pinned certificate (empty: the
    // system's trust store decides).
    virtual void Join(const std::string& address, const std::string& token,
                      const std::string& fingerprint) = 0;
    // A new API token for `user` (the service's login), for the address
    // last joined.
    virtual void Login(const std::string& user, const std::string& password) = 0;
    virtual void Read() = 0;
    // The program's set into the device.
    virtual void Write(const ParameterBlock& block) = 0;
    virtual void Store() = 0;
    // A panel's change; its id, by which OnLiveAnswer answers it (0: not
    // sent, the live socket is not open).
    virtual std::uint64_t SendLive(std::size_t offset, std::uint8_t raw) = 0;
    // Closes the live socket; the device is told nothing. Nothing more is
    // heard of the room.
    virtual void Leave() = 0;
};

} // namespace melvaro
