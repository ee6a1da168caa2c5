#pragma once
// One browser connection before it is a socket: reads requests (bounded in
// size and time), lets PanelGate decide, serves the page's files or hands the
// connection over to a PanelSocketSession. Panel's thread only.
//
// Until a request passes the gate, the connection is one of the hub's
// waiting ones (PanelLimits::maxWaitingConnections) and its request line
// must come within PanelLimits::requestLineTimeout; every request must come
// whole within PanelLimits::requestTimeout.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <memory>
#include <optional>

#include "PanelHub.h"

namespace panel {

class PanelHttpSession : public std::enable_shared_from_this<PanelHttpSession> {
public:
    PanelHttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<PanelHub> hub);
    void run();
    // Closes the connection now, whatever it was doing.
    void close();

private:
    void read();
    void readRequestLine();
    void readRequest();
    void answer();
    void respond(boost::beast::http::response<boost::beast::http::string_body> response);
    boost::beast::http::response<boost::beast::http::string_body> refusal(unsigned status, const std::string& why) const;

    boost::beast::tcp_stream m_stream;
    const std::shared_ptr<PanelHub> m_hub;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_parser;
    std::shared_ptr<void> m_response; // kept until written
    std::chrono::steady_clock::time_point m_requestDeadline;
    bool m_letIn = false; // a request of this connection has passed the gate
};

} // namespace panel
