#pragma once

#include <boost/asio/ssl.hpp>

#include <functional>
#include <memory>
#include <string>

namespace melvaro::venue_link {

// The certificate check both the client and the live socket use: the system's
// trust store and the host name, or the pinned fingerprint. The fingerprint
// of the server's certificate is kept for a refusal to name.
class TlsTrust {
public:
    TlsTrust(std::string host, std::string pinnedFingerprint);

    boost::asio::ssl::context& Context() { return context_; }
    // Sets the server name (SNI) and the check on a stream.
    template <class Stream> bool Prepare(Stream& stream, std::string& error) {
        if (!NameServer(stream.native_handle(), error)) {
            return false;
        }
        stream.set_verify_mode(boost::asio::ssl::verify_peer);
        stream.set_verify_callback(Verifier());
        return true;
    }
    // The server certificate's fingerprint as last seen (empty before).
    const std::string& SeenFingerprint() const { return *seen_; }
    // The words for a refused handshake, naming the fingerprint.
    std::string RefusalText() const;

private:
    bool NameServer(SSL* ssl, std::string& error) const;
    std::function<bool(bool, boost::asio::ssl::verify_context&)> Verifier() const;

    std::string host_;
    std::string pin_;
    boost::asio::ssl::context context_;
    std::shared_ptr<std::string> seen_ = std::make_shared<std::string>();
    std::shared_ptr<std::string> why_ = std::make_shared<std::string>();
};

// "AB:CD:..." of a certificate's DER form.
std::string FingerprintOf(X509* certificate);

} // namespace melvaro::venue_link
