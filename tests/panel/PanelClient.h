/*
 * Blocking helpers over loopback. The two HTTP functions open a connection of their own for each
 * call, make one exchange and return copies of the answer. A page instead keeps its connection for
 * its lifetime: its constructor connects and asks for the upgrade, so a test looks at open()
 * before it reads or sends. A failed upgrade is kept as text and status, while a failed connect,
 * read or write throws.
 */
#pragma once
// A plain client of the panel for tests: HTTP requests and WebSocket pages
// with whatever headers a test wants to forge (Boost.Beast, synchronous).
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>
#include <string>

namespace paneltest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

struct HttpAnswer {
    unsigned status = 0;
    std::string body;
    std::string setCookie;
};

inline HttpAnswer httpGet(unsigned short port, const std::string& target, const std::string& host,
                          std::optional<std::string> origin = std::nullopt)
{
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    // 11 is Beast's way of writing HTTP/1.1.
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    if (origin)
        request.set(http::field::origin, *origin);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    // An answer without Set-Cookie gives an empty string here, not an error.
    return {response.result_int(), response.body(), std::string(response[http::field::set_cookie])};
}

// A request sent as the exact bytes given (headers no client would make).
inline HttpAnswer httpRaw(unsigned short port, const std::string& bytes)
{
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    boost::asio::write(socket, boost::asio::buffer(bytes));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {response.result_int(), response.body(), std::string(response[http::field::set_cookie])};
}

// A page's socket; `error` says why the upgrade failed.
struct Page {
    // Declared before the stream that is built on it: members are destroyed in reverse order, so
    // the context outlives its socket.
    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    std::string error;
    unsigned refusedStatus = 0;

    Page(unsigned short port, const std::string& target, const std::string& host, std::optional<std::string> origin,
         int receiveBuffer = 0)
    {
        auto& socket = ws.next_layer();
        socket.open(tcp::v4());
        // Set between open and connect, since TCP settles its window scaling while connecting. 0
        // keeps the system's default size.
        if (receiveBuffer)
            socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        // Runs while handshake() builds the upgrade request, so it has to be installed before that
        // call. With no origin the header is left out altogether.
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
            if (origin)
                r.set(http::field::origin, *origin);
        }));
        websocket::response_type response;
        beast::error_code ec;
        // The overload with an error code doesn't throw, so a test can examine a refusal, such as
        // a 403, through refusedStatus.
        ws.handshake(response, host, target, ec);
        if (ec) {
            error = ec.message();
            refusedStatus = response.result_int();
        }
    }
    bool open() const { return error.empty(); }
    std::string read()
    {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    // The next message of `type` (others skipped).
    std::string readType(const std::string& type)
    {
        // Matches the compact spelling only, as in "type":"batch" with no space after the colon.
        // Skipped messages are gone for later reads, and a closed connection ends the loop by an
        // exception from read().
        for (;;) {
            auto text = read();
            if (text.find("\"type\":\"" + type + "\"") != std::string::npos)
                return text;
        }
    }
    void send(const std::string& text) { ws.write(boost::asio::buffer(text)); }
};

} // namespace paneltest
