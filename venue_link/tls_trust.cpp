/*
 * Sets up a TLS client context that refuses protocols older than TLS 1.2 and loads the system's
 * default trust paths. It also builds the verify callback that TlsTrust::Prepare installs on a
 * stream. The callback accepts a leaf whose SHA-256 fingerprint equals the pin. Otherwise it
 * requires OpenSSL's own verdict and then a host-name match on the leaf. It writes the leaf's
 * fingerprint and any reason into strings shared through shared_ptr, so RefusalText and
 * SeenFingerprint see what the last handshake met.
 */
#include "venue_link/tls_trust.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "venue_link/credentials.h"

namespace melvaro::venue_link {

namespace ssl = boost::asio::ssl;

// Gives empty text for a null certificate or a failed digest. For SHA-256's 32 bytes the result is
// 32 hex pairs joined by 31 colons, 95 characters.
std::string FingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) {
        return {};
    }
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        if (i > 0) {
            out += ':';
        }
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

TlsTrust::TlsTrust(std::string host, std::string pinnedFingerprint)
    : host_(std::move(host)), context_(ssl::context::tls_client) {
    // A pin that NormalizedFingerprint rejects leaves pin_ empty, so only the trust store and the
    // name check apply.
    if (const auto pin = NormalizedFingerprint(pinnedFingerprint)) {
        pin_ = *pin;
    }
    context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
    boost::system::error_code ignored;
    // A failure to load the default paths is ignored; then no chain verifies and only a pin can
    // pass.
    context_.set_default_verify_paths(ignored);
}

bool TlsTrust::NameServer(SSL* ssl, std::string& error) const {
    // An IP address is no server name.
    const bool address = host_.find(':') != std::string::npos ||
                         host_.find_first_not_of("0123456789.") == std::string::npos;
    if (!address && SSL_set_tlsext_host_name(ssl, host_.c_str()) != 1) {
        error = "cannot name the server " + host_ + " to TLS";
        return false;
    }
    return true;
}

std::function<bool(bool, ssl::verify_context&)> TlsTrust::Verifier() const {
    // The leaf decides: it is the certificate the verification is about,
    // whichever link of its chain the call is for.
    return [host = host_, pin = pin_, seen = seen_, why = why_](bool preverified,
                                                                ssl::verify_context& context) {
        // The lambda holds copies of the shared_ptrs, so its writes reach this TlsTrust's strings
        // after the function is copied into the stream.
        X509_STORE_CTX* store = context.native_handle();
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        *seen = FingerprintOf(leaf);
        // A pin match passes at every depth and overrides OpenSSL's verdict, so a self-signed
        // pinned certificate is accepted.
        if (!pin.empty() && *seen == pin) {
            return true;
        }
        if (!preverified) {
            *why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
            return false;
        }
        // Only the leaf is checked against the name; the chain's links above it pass.
        if (X509_STORE_CTX_get_error_depth(store) > 0) {
            return true;
        }
        // Reached only at depth 0 with the chain already verified.
        const bool named = ssl::host_name_verification(host)(preverified, context);
        if (!named) {
            *why = "the certificate is not for " + host;
        }
        return named;
    };
}

std::string TlsTrust::RefusalText() const {
    // For example: "the service's certificate is not trusted (self-signed certificate); its
    // SHA-256 fingerprint is AB:CD:...".
    std::string text = "the service's certificate is not trusted";
    if (!why_->empty()) {
        text += " (" + *why_ + ")";
    }
    if (!seen_->empty()) {
        text += "; its SHA-256 fingerprint is " + *seen_;
    }
    return text;
}

} // namespace melvaro::venue_link
