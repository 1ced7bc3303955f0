/*
 * Carries the window's room requests to the venue's service on one worker thread and brings each
 * answer back to the window's thread. Join, Login, Read, Write, Store and Leave each queue a task
 * through Run, and WorkerLoop runs the tasks in order, so client_ and bridge_ are only touched on
 * that thread. Join and Leave bump generation_ on the window's thread. Each task and LiveBridge
 * carry the generation current when they were made, so Post drops whatever arrives for a room the
 * window has since left. SendLive skips the queue and reaches the live socket under socketMutex_.
 */
#include "app/venue_room_link.h"

#include <QMetaObject>

#include <unistd.h>

#include "device/parameter_names.h"
#include "venue_link/live_socket.h"
#include "venue_link/venue_client.h"

namespace melvaro {
namespace {

// Tags the service's outcome with the request it answers; ok comes from VenueOutcome::Ok, so the
// window never judges the status code itself.
RoomAnswer AnswerOf(RoomRequest which, const venue_link::VenueOutcome& outcome) {
    RoomAnswer answer;
    answer.which = which;
    answer.ok = outcome.Ok();
    answer.status = outcome.status;
    answer.error = outcome.error;
    answer.untrustedFingerprint = outcome.untrustedFingerprint;
    return answer;
}

RoomSnapshot SnapshotOf(const venue_link::RoomSnapshot& room) {
    RoomSnapshot snapshot;
    // A room with no title is shown by its name.
    snapshot.title = room.title.empty() ? room.name : room.title;
    snapshot.online = room.state == "online";
    // Without a block the snapshot keeps its default block and holdings; Read refuses such a room,
    // but Join passes it on.
    if (room.block) {
        snapshot.block = *room.block;
        for (std::size_t offset = 0; offset < ParameterBlock::kSize; ++offset) {
            // The service reports what is confirmed and stored, while the window keeps what is
            // still pending, so each flag is inverted for all kSize offsets.
            snapshot.holdings.unconfirmed[offset] = !room.confirmed[offset];
            snapshot.holdings.unstored[offset] = !room.stored[offset];
        }
    }
    return snapshot;
}

std::string TokenName() {
    char host[256] = {};
    // Passing one byte less than the zero-filled buffer keeps a terminator even when gethostname
    // truncates; a failure or an empty name falls back to the plain label.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "melvaro window";
    }
    return std::string("melvaro window on ") + host;
}

} // namespace

// Hands what the live socket hears (on its thread) to the window's thread.
class CVenueRoomLink::LiveBridge final : public venue_link::LiveObserver {
public:
    // The generation is fixed here, so everything this bridge posts is dropped once the window
    // joins another room or leaves.
    LiveBridge(CVenueRoomLink& link, std::uint64_t generation)
        : link_(link), generation_(generation) {}

    void OnRoom(const venue_link::RoomSnapshot& room) override {
        const bool online = room.state == "online";
        link_.Post(generation_, [online, error = room.error](RoomLinkObserver& observer) {
            observer.OnRoomState(online, error);
        });
    }
    void OnChange(const venue_link::LiveChange& change) override {
        RoomChange shown;
        shown.offset = change.offset;
        shown.raw = change.raw;
        shown.confirmed = change.confirmed;
        shown.stored = change.stored;
        shown.user = change.user;
        link_.Post(generation_,
                   [shown](RoomLinkObserver& observer) { observer.OnRoomChange(shown); });
    }
    // A state update that carries a state text reports the room going online or offline; one
    // without it carries confirmed and stored flags for the listed offsets.
    void OnRoomState(const venue_link::LiveRoomState& state) override {
        if (!state.state.empty()) {
            const bool online = state.state == "online";
            link_.Post(generation_, [online, error = state.error](RoomLinkObserver& observer) {
                observer.OnRoomState(online, error);
            });
            return;
        }
        std::vector<RoomChange> flags;
        for (std::size_t i = 0; i < state.offsets.size(); ++i) {
            RoomChange flag;
            flag.offset = state.offsets[i];
            // Flag arrays shorter than the offset list count as false, e.g. three offsets with one
            // confirmed flag give the last two confirmed = false.
            flag.confirmed = i < state.confirmed.size() && state.confirmed[i];
            flag.stored = i < state.stored.size() && state.stored[i];
            flags.push_back(flag);
        }
        link_.Post(generation_, [flags = std::move(flags)](RoomLinkObserver& observer) {
            observer.OnRoomHoldings(flags);
        });
    }
    void OnAnswer(std::int64_t id, const std::string& error) override {
        link_.Post(generation_, [id, error](RoomLinkObserver& observer) {
            // An empty error means the live set succeeded; the id is the one SendLive returned.
            observer.OnLiveAnswer(static_cast<std::uint64_t>(id), error.empty(), error);
        });
    }
    void OnClosed(const std::string& reason) override {
        // An empty reason comes from the window's own CloseSocket, which needs no report.
        if (reason.empty()) {
            return; // closed by the window
        }
        link_.Post(generation_,
                   [reason](RoomLinkObserver& observer) { observer.OnRoomLost(reason); });
    }

private:
    CVenueRoomLink& link_;
    const std::uint64_t generation_;
};

// worker_ is declared last, so the thread starts only after the queue, mutexes and other members
// exist.
CVenueRoomLink::CVenueRoomLink(RoomLinkObserver& observer)
    : observer_(observer), worker_([this] { WorkerLoop(); }) {}

CVenueRoomLink::~CVenueRoomLink() {
    {
        std::lock_guard lock(queueMutex_);
        // Pending tasks are dropped, not run, and stopping_ makes WorkerLoop leave even with work
        // queued.
        queue_.clear();
        stopping_ = true;
    }
    queueWake_.notify_one();
    // Joining before the members are destroyed makes sure the worker has closed the socket and
    // released client_ while they still exist.
    worker_.join();
    // The worker closed the socket on its way out; the bridge may go now.
}

void CVenueRoomLink::Run(std::function<void()> task) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(task));
    }
    queueWake_.notify_one();
}

void CVenueRoomLink::WorkerLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queueMutex_);
            queueWake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                break;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // The task runs outside the lock, so Run can keep queuing while a blocking request is
        // under way.
        task();
    }
    CloseSocket();
    client_.reset();
}

void CVenueRoomLink::Post(std::uint64_t generation, std::function<void(RoomLinkObserver&)> call) {
    QMetaObject::invokeMethod(
        &receiver_,
        [this, generation, call = std::move(call)] {
            // generation_ is compared on the window's thread, where Join and Leave change it, so
            // no lock is needed.
            if (generation == generation_) {
                call(observer_);
            }
        },
        Qt::QueuedConnection);
}

void CVenueRoomLink::CloseSocket() {
    std::shared_ptr<venue_link::LiveSocket> socket;
    {
        std::lock_guard lock(socketMutex_);
        // The socket is taken out under the lock, so SendLive finds none from then on, and it is
        // closed outside the lock so a slow Close doesn't hold up SendLive.
        socket = std::move(socket_);
    }
    if (socket) {
        socket->Close(); // waits for the socket's thread: the bridge is called no more
    }
    // The bridge is released only after Close has returned, since until then the socket's thread
    // may still call it.
    bridge_.reset();
}

void CVenueRoomLink::Join(const std::string& address, const std::string& token,
                          const std::string& fingerprint) {
    // The new generation is taken before queuing, so answers still queued for an earlier room are
    // dropped from now on.
    const std::uint64_t generation = ++generation_;
    Run([this, generation, address, token, fingerprint] {
        // The previous room is torn down even if the new address then fails to parse, after which
        // Read, Write and Store answer "not in a room".
        CloseSocket();
        client_.reset();
        std::string problem;
        const auto parsed = venue_link::ParseVenueRoom(address, &problem);
        if (!parsed) {
            RoomAnswer answer;
            answer.error = address + ": " + problem;
            Post(generation, [answer](RoomLinkObserver& o) { o.OnRoomAnswer(answer, nullptr); });
            return;
        }
        const venue_link::Credentials credentials{token, fingerprint};
        client_ = std::make_unique<venue_link::VenueClient>(
            *parsed, credentials, std::chrono::milliseconds(kRequestTimeoutMs));
        venue_link::RoomSnapshot room;
        venue_link::VenueOutcome outcome = client_->Get(room);
        if (outcome.Ok()) {
            // The live socket before the window shows the room: nothing
            // another client changes from then on is missed.
            bridge_ = std::make_unique<LiveBridge>(*this, generation);
            auto socket = std::make_shared<venue_link::LiveSocket>(*parsed, credentials, *bridge_);
            outcome = socket->Open();
            // The socket's good answer is the handshake's 101, not a 2xx.
            if (outcome.error.empty() && outcome.status == 101) {
                // The handshake's 101 is rewritten to 200 so AnswerOf treats it like any other
                // success; socket_ is set only on a good handshake, so after a failed Open
                // SendLive has no socket.
                outcome.status = 200;
                std::lock_guard lock(socketMutex_);
                socket_ = std::move(socket);
            }
        }
        RoomAnswer answer = AnswerOf(RoomRequest::Join, outcome);
        std::optional<RoomSnapshot> snapshot;
        if (answer.ok) {
            snapshot = SnapshotOf(room);
        }
        Post(generation, [answer, snapshot](RoomLinkObserver& o) {
            o.OnRoomAnswer(answer, snapshot ? &*snapshot : nullptr);
        });
    });
}

void CVenueRoomLink::Login(const std::string& user, const std::string& password) {
    // Login doesn't start a new room, so it carries the current generation.
    const std::uint64_t generation = generation_;
    Run([this, generation, user, password] {
        RoomAnswer answer;
        answer.which = RoomRequest::Login;
        if (!client_) {
            answer.error = "not joined";
        } else if (const auto login = client_->Login(user, password); !login.Ok()) {
            answer = AnswerOf(RoomRequest::Login, login);
        } else {
            std::string token;
            // The token's outcome, not the login's, becomes the answer, and the token text is
            // attached whatever that outcome is.
            answer = AnswerOf(RoomRequest::Login, client_->CreateToken(TokenName(), token));
            answer.token = token;
        }
        Post(generation, [answer](RoomLinkObserver& o) { o.OnRoomAnswer(answer, nullptr); });
    });
}

void CVenueRoomLink::Read() {
    const std::uint64_t generation = generation_;
    Run([this, generation] {
        venue_link::RoomSnapshot room;
        RoomAnswer answer =
            AnswerOf(RoomRequest::Read, Call([&](auto& c) { return c.Read(room); }));
        std::optional<RoomSnapshot> snapshot;
        // A successful read without a block is turned into a failure, so the window never gets a
        // snapshot without parameters.
        if (answer.ok && room.block) {
            snapshot = SnapshotOf(room);
        } else if (answer.ok) {
            answer.ok = false;
            answer.error = "the service listed no parameters";
        }
        Post(generation, [answer, snapshot](RoomLinkObserver& o) {
            o.OnRoomAnswer(answer, snapshot ? &*snapshot : nullptr);
        });
    });
}

void CVenueRoomLink::Write(const ParameterBlock& block) {
    const std::uint64_t generation = generation_;
    Run([this, generation, block] {
        const RoomAnswer answer =
            AnswerOf(RoomRequest::Write, Call([&](auto& c) { return c.Write(block); }));
        Post(generation, [answer](RoomLinkObserver& o) { o.OnRoomAnswer(answer, nullptr); });
    });
}

void CVenueRoomLink::Store() {
    const std::uint64_t generation = generation_;
    Run([this, generation] {
        const RoomAnswer answer =
            AnswerOf(RoomRequest::Store, Call([](auto& c) { return c.Store(); }));
        Post(generation, [answer](RoomLinkObserver& o) { o.OnRoomAnswer(answer, nullptr); });
    });
}

std::uint64_t CVenueRoomLink::SendLive(std::size_t offset, std::uint8_t raw) {
    std::shared_ptr<venue_link::LiveSocket> socket;
    {
        std::lock_guard lock(socketMutex_);
        // The pointer is copied under the lock, so a concurrent CloseSocket cannot release the
        // socket during the send.
        socket = socket_;
    }
    // 0 means nothing was sent: no open socket, an offset past the block, or a non-positive id
    // from Set.
    if (!socket || offset >= ParameterBlock::kSize) {
        return 0;
    }
    // Sends the parameter's name with "#" and the raw byte in decimal, e.g. raw 42 goes as "#42".
    const std::int64_t id = socket->Set({{ParameterName(offset), "#" + std::to_string(raw)}});
    return id > 0 ? static_cast<std::uint64_t>(id) : 0;
}

void CVenueRoomLink::Leave() {
    // Bumped before queuing, so answers already posted or pending for the room are dropped at
    // once.
    ++generation_;
    Run([this] {
        CloseSocket();
        client_.reset();
    });
}

} // namespace melvaro
