#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "melvarod/api_types.h"
#include "melvarod/event_loop.h"
#include "melvarod/sessions.h"
#include "melvarod/users_file.h"

namespace melvaro::venue {

class BlockingWorker;

// POST /api/login: the throttle, the password check on a thread of its own,
// the session and the device cookie. Loop thread only.
//
// A device cookie is set at every good login: HttpOnly, sent only to the
// login, naming the user and signed with a key of this process (a restart
// forgets them, and the next good login sets a new one). A login that
// brings a valid one for the name it logs in as is throttled on the
// cookie's own counter, so its owner still gets in while the name is
// locked against everyone else.
class Logins {
public:
    static constexpr const char* kDeviceCookie = "melvaro_device";

    Logins(EventLoop& loop, SessionStore& sessions, const UsersFile& users);
    ~Logins();

    // Prepares the stand-in hash for unknown names; false with the reason.
    bool Prepare(std::string& error);
    // `address` is the client's (the peer, or whom a trusted proxy names);
    // `ended` gets the sessions that made way for the new one.
    void Login(const HttpRequest& request, const std::string& address, bool tls, Reply reply,
               std::function<void(const std::vector<std::string>&)> ended);

    // The id of a device cookie in `cookieHeader` signed for `user`, or empty.
    std::string DeviceId(std::string_view cookieHeader, const std::string& user) const;

private:
    std::string Sign(std::string_view text) const;
    std::string NewDeviceCookie(const std::string& user) const;

    EventLoop& loop_;
    SessionStore& sessions_;
    const UsersFile& users_;
    LoginThrottle throttle_;
    std::unique_ptr<BlockingWorker> worker_;
    std::string dummyHash_; // checked for unknown names, so they take as long as known ones
    std::string deviceKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The value of one cookie of a Cookie header, or empty.
std::string CookieValue(std::string_view header, std::string_view name);

} // namespace melvaro::venue
