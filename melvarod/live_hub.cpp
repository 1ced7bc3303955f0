/*
 * Tracks the open live sockets in two maps kept in step by Add and Remove: members_ by id and ids_
 * by client address. Every fan-out goes through Walk, which counts its depth in walking_. A Remove
 * during a walk only nulls the member's client and queues its id in removed_, so the walk's
 * iterator into members_ stays valid. The outermost walk erases the queued ids when it ends.
 */
#include "melvarod/live_hub.h"

namespace melvaro::venue {

// Ids count up from 1 and are not reused after Remove.
LiveHub::Id LiveHub::Add(LiveClient& client, Member member) {
    const Id id = nextId_++;
    member.client = &client;
    members_[id] = std::move(member);
    ids_[&client] = id;
    return id;
}

void LiveHub::Remove(LiveClient& client) {
    const auto it = ids_.find(&client);
    if (it == ids_.end()) {
        return;
    }
    const Id id = it->second;
    ids_.erase(it);
    if (walking_ > 0) {
        members_[id].client = nullptr;
        removed_.push_back(id);
    } else {
        members_.erase(id);
    }
}

std::optional<LiveHub::Id> LiveHub::IdOf(const LiveClient& client) const {
    const auto it = ids_.find(&client);
    if (it == ids_.end()) {
        return std::nullopt;
    }
    return it->second;
}

const LiveHub::Member* LiveHub::Find(Id id) const {
    const auto it = members_.find(id);
    return it == members_.end() || it->second.client == nullptr ? nullptr : &it->second;
}

void LiveHub::SendTo(Id id, const std::shared_ptr<const std::string>& text) {
    if (const Member* member = Find(id)) {
        ++walking_; // Send may close the client
        member->client->Send(text);
        // SendTo counts as a walk, so a close inside Send only marks the member. If this was the
        // outermost walk, an empty Walk erases what was marked.
        if (--walking_ == 0) {
            Walk([](Member&) {});
        }
    }
}

void LiveHub::Walk(const std::function<void(Member&)>& each) {
    ++walking_;
    for (auto& [id, member] : members_) {
        if (member.client != nullptr) {
            each(member);
        }
    }
    if (--walking_ == 0) {
        for (const Id id : removed_) {
            members_.erase(id);
        }
        removed_.clear();
    }
}

void LiveHub::Broadcast(const std::shared_ptr<const std::string>& technicians,
                        const std::shared_ptr<const std::string>& staff) {
    if (members_.empty()) {
        return;
    }
    Walk([&](Member& member) {
        member.client->Send(member.role == Role::Technician ? technicians : staff);
    });
}

void LiveHub::CloseWhere(const std::function<bool(const Member&)>& ends) {
    Walk([&](Member& member) {
        if (ends(member)) {
            // Remove runs before Close, so any Remove that Close triggers finds no id and returns
            // early.
            LiveClient* client = member.client;
            // Whether or not the server reports the close at once, nothing
            // more goes to it.
            Remove(*client);
            client->Close();
        }
    });
}

} // namespace melvaro::venue
