#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace melvaro::venue {

// A request as the API needs it; the server fills it from the wire.
struct HttpRequest {
    std::string method; // "GET", ...
    std::string target; // path and query
    std::string cookie, origin, host;
    std::string body;
    std::string peer; // the client's address
    std::string acceptEncoding, ifNoneMatch;
    // X-Forwarded-For as it came; believed only when `peer` is a trusted proxy.
    std::string forwardedFor;
    // "Bearer TOKEN" from programs. Last, so that requests written field
    // by field in order (the fuzz seeds) keep their meaning.
    std::string authorization;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // An answer to HEAD: the server sends the header alone. The body is
    // already empty; the flag says why, so it is not taken for an empty answer.
    bool headOnly = false;
};

using Reply = std::function<void(HttpResponse)>;

// One open WebSocket, as the server keeps it.
class LiveClient {
public:
    virtual ~LiveClient() = default;
    virtual void Send(std::shared_ptr<const std::string> text) = 0;
    // Ends the socket; the server then tells the venue it closed (at once or
    // later) as it does for a socket the client closed.
    virtual void Close() = 0;
};

} // namespace melvaro::venue
