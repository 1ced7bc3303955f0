#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace melvaro::test {

struct HttpReply {
    int status = 0; // 0: no answer (closed, refused, timed out)
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
};

// Blocking HTTP/1.1 and WebSocket clients for the service's tests, on
// loopback, plain or TLS (trusting only the certificate file given).
struct Endpoint {
    int port = 0;
    std::string caFile; // TLS when not empty
};

class HttpClient {
public:
    explicit HttpClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}
    // One request on a connection of its own; keeps the session cookie a
    // login sets.
    HttpReply Send(const std::string& method, const std::string& target,
                   const std::string& body = "",
                   const std::vector<std::pair<std::string, std::string>>& headers = {});
    HttpReply Login(const std::string& user, const std::string& password);
    std::string cookie; // "melvaro_session=..."

private:
    Endpoint endpoint_;
};

// Bytes as they are: for requests no client library would send. Returns what
// came back until the server closed or `waitMs` passed.
std::string RawExchange(int port, const std::string& bytes, int waitMs = 2000);

class LiveSocket {
public:
    LiveSocket(Endpoint endpoint, std::string cookie, std::string origin);
    ~LiveSocket();
    // The handshake; false with the HTTP status of a refusal (0 when none came).
    bool Open(int& status);
    // The next message, or "" when none came within `waitMs`.
    std::string Next(int waitMs = 5000);
    void Send(const std::string& text);
    // Reads messages until one contains every piece of `pieces`; "" when none in time.
    std::string Await(const std::vector<std::string>& pieces, int waitMs = 5000);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace melvaro::test
