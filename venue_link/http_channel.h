#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "venue_link/tls_trust.h"
#include "venue_link/venue_address.h"

namespace melvaro::venue_link {

// Runs one asynchronous step on `context` on the calling thread, at most for
// `timeout`; a step that runs over is cancelled by closing `socket` and ends
// with timed_out. Blocking calls of Asio honour no deadline, so every step
// goes this way.
template <class Start>
boost::system::error_code RunStep(boost::asio::io_context& context,
                                  boost::asio::ip::tcp::socket& socket,
                                  std::chrono::milliseconds timeout, Start start) {
    std::optional<boost::system::error_code> result;
    start([&result](boost::system::error_code error, auto&&...) { result = error; });
    context.restart();
    context.run_for(timeout);
    if (!result) {
        boost::system::error_code ignored;
        socket.close(ignored);
        context.restart();
        context.run();
        return boost::asio::error::timed_out;
    }
    return *result;
}

// Resolves and connects `socket` to the service, trying each address.
boost::system::error_code ConnectTo(boost::asio::io_context& context,
                                    boost::asio::ip::tcp::socket& socket,
                                    const VenueAddress& address, std::chrono::milliseconds timeout);

// How a failed step reads in a message, naming the service.
std::string StepFailure(const VenueAddress& address, const boost::system::error_code& error);

} // namespace melvaro::venue_link
