/*
 * Connects a TCP socket to a venue's host and service in two timed steps, resolving and then
 * connecting, and turns a failed step's error code into a message that names the service.
 */
#include "venue_link/http_channel.h"

#include <boost/asio/connect.hpp>

namespace melvaro::venue_link {

namespace net = boost::asio;
using tcp = net::ip::tcp;

boost::system::error_code ConnectTo(net::io_context& context, tcp::socket& socket,
                                    const VenueAddress& address,
                                    std::chrono::milliseconds timeout) {
    tcp::resolver resolver(context);
    tcp::resolver::results_type endpoints;
    // The handler stores the results before calling done, so endpoints is filled whenever RunStep
    // returns without error. Each step gets its own timeout, so the whole connect can take up to
    // twice it.
    boost::system::error_code error = RunStep(context, socket, timeout, [&](auto done) {
        resolver.async_resolve(address.host, address.service,
                               [&endpoints, done](boost::system::error_code failure,
                                                  tcp::resolver::results_type found) {
                                   endpoints = std::move(found);
                                   done(failure);
                               });
    });
    if (error) {
        return error;
    }
    // async_connect tries the resolved endpoints in turn; the endpoint it also passes is ignored
    // by RunStep's handler.
    return RunStep(context, socket, timeout,
                   [&](auto done) { net::async_connect(socket, endpoints, done); });
}

std::string StepFailure(const VenueAddress& address, const boost::system::error_code& error) {
    const std::string service = address.Origin();
    // timed_out comes from RunStep cancelling a step that ran over.
    if (error == net::error::timed_out) {
        return service + " did not answer in time";
    }
    if (error == net::error::connection_refused) {
        return service + " refused the connection (is melvarod running there?)";
    }
    if (error == net::error::host_not_found || error == net::error::host_not_found_try_again) {
        return "no such host: " + address.host;
    }
    return service + ": " + error.message();
}

} // namespace melvaro::venue_link
