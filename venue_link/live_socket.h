#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "venue_link/credentials.h"
#include "venue_link/room_snapshot.h"
#include "venue_link/venue_address.h"
#include "venue_link/venue_outcome.h"

namespace melvaro::venue_link {

// A change someone made (or the device confirmed) in a room.
struct LiveChange {
    std::string room;
    std::size_t offset = 0; // the parameter's byte in the block
    std::uint8_t raw = 0;
    std::string user; // who made it; empty for the service itself
    bool confirmed = true, stored = false;
    int unconfirmed = 0, unstored = 0; // the room's counts after it
};

// A room's state or what its device holds changed; the counts after it.
struct LiveRoomState {
    std::string room;
    std::string state; // empty for a "holdings" message (the state is as it was)
    std::string error;
    int unconfirmed = 0, unstored = 0;
    // "holdings": the parameters whose flags changed, by offset.
    std::vector<std::size_t> offsets;
    std::vector<bool> confirmed, stored;
};

// What the live socket hears. Called on the socket's own thread, one call at
// a time; a window hands each over to its own thread.
class LiveObserver {
public:
    virtual ~LiveObserver() = default;
    // On opening, the room once; later again when it comes back online.
    virtual void OnRoom(const RoomSnapshot& room) = 0;
    virtual void OnChange(const LiveChange& change) = 0;
    virtual void OnRoomState(const LiveRoomState& state) = 0;
    // The answer to a set with this id: empty `error` once the device holds
    // every value, else the service's reason (a refusal, a device fault).
    virtual void OnAnswer(std::int64_t id, const std::string& error) = 0;
    // The socket ended (the service went, the token was revoked, Close);
    // once, the last call. `reason` is empty after Close.
    virtual void OnClosed(const std::string& reason) = 0;
};

// The service's live WebSocket (/api/live) with a token. Messages about the
// address's room come in (about every room for an address without one);
// sets go out with ids.
class LiveSocket {
public:
    LiveSocket(VenueAddress address, Credentials credentials, LiveObserver& observer);
    // Closes (see Close).
    ~LiveSocket();
    LiveSocket(const LiveSocket&) = delete;
    LiveSocket& operator=(const LiveSocket&) = delete;

    // Connects and shakes hands, blocking; then the socket's thread runs
    // until the socket ends. The outcome says why it failed (status 401 for
    // a token the service does not know, the fingerprint of an untrusted
    // certificate).
    VenueOutcome Open();

    // Any thread: sends {"type":"set","id":N,"room","values"} for the room
    // of the address and returns N (the answer comes to OnAnswer). 0 when the
    // socket is not open.
    std::int64_t Set(const std::vector<std::pair<std::string, std::string>>& values);

    // Any thread but the observer's: ends the socket and waits for its
    // thread; OnClosed("") is the last call. No further calls after it.
    void Close();

    class Worker; // the connection and its thread (live_socket.cpp)

private:
    std::shared_ptr<Worker> worker_;
};

} // namespace melvaro::venue_link
