#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/room_link.h"
#include "venue_link/venue_outcome.h"

namespace melvaro {

namespace venue_link {
class LiveSocket;
class VenueClient;
} // namespace venue_link

// The window's RoomLink on the venue's service. The service's requests block
// (name look-up, TLS, a read that waits for the device), so they run one at a
// time on a thread of this link's own; the live socket runs on its own
// thread too. Whatever they hear is posted to the window's thread, and what
// belongs to a room the window has left since is dropped there.
class CVenueRoomLink final : public RoomLink {
public:
    // `observer` is called on the thread that makes the link.
    explicit CVenueRoomLink(RoomLinkObserver& observer);
    ~CVenueRoomLink() override;

    void Join(const std::string& address, const std::string& token,
              const std::string& fingerprint) override;
    void Login(const std::string& user, const std::string& password) override;
    void Read() override;
    void Write(const ParameterBlock& block) override;
    void Store() override;
    std::uint64_t SendLive(std::size_t offset, std::uint8_t raw) override;
    void Leave() override;

    // How long one request may take (a read waits for the device).
    static constexpr int kRequestTimeoutMs = 15000;

private:
    class LiveBridge;

    // Runs `task` on the request thread.
    void Run(std::function<void()> task);
    // Runs `call` on the window's thread unless the room of `generation` was left.
    void Post(std::uint64_t generation, std::function<void(RoomLinkObserver&)> call);
    void WorkerLoop();
    void CloseSocket(); // request thread
    // A request of the room joined last (request thread); refused when none is.
    template <class Request> auto Call(Request request) {
        if (!client_) {
            venue_link::VenueOutcome outcome;
            outcome.error = "not in a room";
            return outcome;
        }
        return request(*client_);
    }

    RoomLinkObserver& observer_;
    // Receives what is posted; deleted with the link, so nothing posted
    // arrives after it.
    QObject receiver_;
    // The room the window is in, counted up by every Join and Leave (window thread).
    std::uint64_t generation_ = 0;

    // Guards the request queue and the stop flag.
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;

    // The request thread's own.
    std::unique_ptr<venue_link::VenueClient> client_;
    std::unique_ptr<LiveBridge> bridge_;

    // Guards socket_: made and closed on the request thread, sets come from
    // the window's thread.
    std::mutex socketMutex_;
    std::shared_ptr<venue_link::LiveSocket> socket_;

    std::thread worker_; // last: starts when everything above exists
};

} // namespace melvaro
