/*
 * Handles logins. Login parses the JSON body, consults the throttle and picks the user's hash, or
 * dummyHash_ for an unknown name. It hands the password check to a BlockingWorker thread, and the
 * result returns to the loop through Post. The answer is either a 401, or a new session with two
 * cookies: the session cookie and a device cookie signed with crypto_auth under deviceKey_. That
 * key is drawn in the constructor and kept only in memory.
 */
#include "melvarod/logins.h"

#include <sodium.h>

#include <boost/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "melvarod/api_answers.h"

namespace melvaro::venue {

// Password checks take a tenth of a second and 12 MiB each: one at a time,
// on a thread of their own, so the loop keeps serving everyone else.
class BlockingWorker {
public:
    // Counts jobs waiting behind the one that is running. Add refuses a 33rd waiting job, which
    // Login turns into a 503.
    static constexpr std::size_t kMostWaiting = 32;

    // thread_ is declared last, so the mutex, condition and queue are built before Run starts on
    // it.
    BlockingWorker() : thread_([this] { Run(); }) {}
    // With stop_ set, Run returns at its next wake even while jobs remain queued, so those are
    // never run. join waits out a job that is already running.
    ~BlockingWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // False when too many jobs wait already.
    bool Add(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.size() >= kMostWaiting) {
                return false;
            }
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                // The predicate guards against spurious wakeups and wakes missed before the wait
                // began.
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs outside the lock, so Add can queue more jobs while a slow check is running.
            job();
        }
    }

    std::mutex mutex_; // guards jobs_ and stop_
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

namespace json = boost::json;

// Splits on ';', drops leading spaces from each pair, and needs the exact name followed by '=';
// the first match wins. Example: "a=1; melvaro_device=X" with name melvaro_device gives "X". An
// empty value gives the same empty result as a missing cookie.
std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) {
            break;
        }
        header.remove_prefix(end + 1);
    }
    return {};
}

Logins::Logins(EventLoop& loop, SessionStore& sessions, const UsersFile& users)
    : loop_(loop), sessions_(sessions), users_(users), worker_(std::make_unique<BlockingWorker>()) {
    // A fresh key for each process. The key is copied into deviceKey_ and the stack copy is wiped.
    unsigned char key[crypto_auth_KEYBYTES];
    crypto_auth_keygen(key);
    deviceKey_.assign(reinterpret_cast<const char*>(key), sizeof key);
    sodium_memzero(key, sizeof key);
}

Logins::~Logins() {
    *alive_ = false;
    // Joining the worker inside the destructor body means no job is still running once members go.
    // A result already posted holds only a weak alive_, which is expired by then.
    worker_.reset(); // no password check posts back after this
}

// Login reads dummyHash_, so this runs before the first login. Later calls keep the hash made the
// first time.
bool Logins::Prepare(std::string& error) {
    // What unknown names are checked against, made once here.
    if (dummyHash_.empty()) {
        dummyHash_ = UnmatchableHash();
    }
    if (dummyHash_.empty()) {
        error = "cannot prepare password checks";
        return false;
    }
    return true;
}

// Returns the crypto_auth tag of text under deviceKey_ as hex: 32 tag bytes give 64 characters.
std::string Logins::Sign(std::string_view text) const {
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                reinterpret_cast<const unsigned char*>(deviceKey_.data()));
    char hex[sizeof mac * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

// USER:ID:MAC, ID 128 random bits; user names hold no ':'.
std::string Logins::NewDeviceCookie(const std::string& user) const {
    // The cookie has the form USER:ID:MAC, where ID is 32 hex characters and MAC is Sign over
    // "USER:ID".
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    const std::string signedPart = user + ":" + hex;
    return signedPart + ":" + Sign(signedPart);
}

std::string Logins::DeviceId(std::string_view cookieHeader, const std::string& user) const {
    const std::string cookie = CookieValue(cookieHeader, kDeviceCookie);
    // The MAC is taken after the last ':'. The prefix check ties the cookie to the name that is
    // logging in.
    const std::size_t last = cookie.rfind(':');
    if (last == std::string::npos || !cookie.starts_with(user + ":")) {
        return {};
    }
    const std::string signedPart = cookie.substr(0, last);
    const std::string mac = cookie.substr(last + 1);
    const std::string expected = Sign(signedPart);
    // The length is checked first because sodium_memcmp compares a fixed count of bytes, in
    // constant time.
    if (mac.size() != expected.size() ||
        sodium_memcmp(mac.data(), expected.data(), expected.size()) != 0) {
        return {};
    }
    // Returns "USER:ID", the signed part, which the throttle uses as the device key.
    return signedPart;
}

void Logins::Login(const HttpRequest& request, const std::string& address, bool tls, Reply reply,
                   std::function<void(const std::vector<std::string>&)> ended) {
    boost::system::error_code parseError;
    // The error_code overload reports bad JSON instead of throwing. Anything other than an object
    // with string user and password gets a 400.
    const json::value body = json::parse(request.body, parseError);
    const json::object* object = parseError ? nullptr : body.if_object();
    const json::value* userValue = object ? object->if_contains("user") : nullptr;
    const json::value* passwordValue = object ? object->if_contains("password") : nullptr;
    if (!userValue || !passwordValue || !userValue->is_string() || !passwordValue->is_string()) {
        reply(ErrorAnswer(400, "send {\"user\": NAME, \"password\": PASSWORD}"));
        return;
    }
    const std::string user(userValue->get_string());
    const std::string password(passwordValue->get_string());
    // The device id is empty unless the request carries a validly signed cookie for this very
    // name.
    const LoginThrottle::Keys keys{user, address, DeviceId(request.cookie, user)};
    // Counted here, before the check: attempts sent at once are each judged
    // on those before them, not on how many checks happened to end by then.
    if (const int wait = throttle_.Attempt(keys, loop_.NowMs()); wait > 0) {
        HttpResponse response =
            ErrorAnswer(429, "too many failed logins: try again in " + std::to_string(wait) + " s");
        response.headers.emplace_back("Retry-After", std::to_string(wait));
        reply(std::move(response));
        return;
    }
    const User* known = users_.Find(user);
    std::optional<Role> role;
    std::string hash = dummyHash_; // an unknown name costs as much as a known one
    if (known != nullptr) {
        role = known->role;
        hash = known->hash;
    }
    // Runs later on the loop, so everything it needs is captured by value. The weak copy of alive_
    // tells it whether Logins still exists.
    auto done = [this, alive = std::weak_ptr<bool>(alive_), keys, role, tls, reply,
                 ended](bool good) {
        if (!alive.lock()) {
            return;
        }
        // A right password for an unknown name still fails because role is empty. Both cases get
        // the same 401 text.
        if (!good || !role) {
            std::fprintf(stderr, "login of '%s' from %s refused\n", keys.user.c_str(),
                         keys.address.c_str());
            reply(ErrorAnswer(401, "wrong user name or password"));
            return;
        }
        throttle_.Succeeded(keys);
        std::vector<std::string> madeWay;
        // madeWay collects the sessions that Create ended to make room; they are passed to ended
        // before the reply goes out.
        const std::string token = sessions_.Create(keys.user, *role, loop_.NowMs(), &madeWay);
        const std::string secure = tls ? "; Secure" : "";
        HttpResponse response =
            JsonAnswer(200, json::object{{"user", keys.user}, {"role", RoleName(*role)}});
        // The session first: clients that read one Set-Cookie read that one.
        response.headers.emplace_back("Set-Cookie", "melvaro_session=" + token +
                                                        "; Path=/; HttpOnly; SameSite=Strict" +
                                                        secure);
        response.headers.emplace_back("Set-Cookie", std::string(kDeviceCookie) + "=" +
                                                        NewDeviceCookie(keys.user) +
                                                        "; Path=/api/login; HttpOnly; "
                                                        "SameSite=Strict; Max-Age=31536000" +
                                                        secure);
        std::fprintf(stderr, "login of '%s' (%s) from %s\n", keys.user.c_str(),
                     std::string(RoleName(*role)).c_str(), keys.address.c_str());
        if (!madeWay.empty()) {
            ended(madeWay);
        }
        reply(std::move(response));
    };
    // The worker job captures the loop, not this. It calls only Post there, which EventLoop allows
    // from any thread.
    EventLoop& loop = loop_;
    const bool queued = worker_->Add([&loop, hash, password, done]() mutable {
        const bool good = VerifyPassword(hash, password);
        // Moved, not copied: what the answer holds (the connection) must be
        // let go of on the loop's thread, never here.
        loop.Post([done = std::move(done), good] { done(good); });
    });
    // The queue was full, so the check never runs and done is dropped with the job. The 503 is the
    // only answer.
    if (!queued) {
        HttpResponse response = ErrorAnswer(503, "too many logins at once: try again in a moment");
        response.headers.emplace_back("Retry-After", "1");
        reply(std::move(response));
    }
}

} // namespace melvaro::venue
