#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "melvarod/api_types.h"
#include "melvarod/users.h"

namespace melvaro::venue {

// The open live sockets, each known by an id that is never given again. What
// outlives a message (a set's answer from the device) holds the id, never the
// client's address: a socket that closed and a new one made at the same
// address are two clients.
//
// A client may close while it is being sent to (the server drops one whose
// queue grew too long inside Send): members that leave during a fan-out are
// only marked, and taken out when the outermost fan-out ends.
class LiveHub {
public:
    using Id = std::uint64_t;
    struct Member {
        LiveClient* client = nullptr; // null once closed, until it is taken out
        std::string sessionKey;       // SessionStore::Key of its cookie's token
        std::string user, address;
        Role role = Role::Staff;
    };

    Id Add(LiveClient& client, Member member);
    // The client closed (or was closed); sends to it stop at once.
    void Remove(LiveClient& client);
    std::optional<Id> IdOf(const LiveClient& client) const;
    const Member* Find(Id id) const;

    void SendTo(Id id, const std::shared_ptr<const std::string>& text);
    void Broadcast(const std::shared_ptr<const std::string>& text) { Broadcast(text, text); }
    // Technicians get one text, staff the other.
    void Broadcast(const std::shared_ptr<const std::string>& technicians,
                   const std::shared_ptr<const std::string>& staff);
    // Closes every client `ends` says of.
    void CloseWhere(const std::function<bool(const Member&)>& ends);
    std::size_t Size() const { return ids_.size(); }

private:
    // Runs `each` on every open member; members removed meanwhile are taken
    // out once the outermost walk is over.
    void Walk(const std::function<void(Member&)>& each);

    std::map<Id, Member> members_;
    std::map<const LiveClient*, Id> ids_;
    Id nextId_ = 1;
    int walking_ = 0;
    std::vector<Id> removed_;
};

} // namespace melvaro::venue
