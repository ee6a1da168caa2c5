#pragma once
// One page's WebSocket, on the panel's thread.
//
// Guarantees:
// - Frames are written one at a time, in order; at most
//   PanelLimits::maxQueuedFrames wait, of at most PanelLimits::maxQueuedBytes
//   in all (the one being written included; a frame larger than that alone
//   is taken only when nothing else waits). Past that a frame is dropped for
//   this page only and counted; once the queue has room again the page is
//   sent {"type":"dropped","count":N} (the total it missed), so a stuck
//   browser never holds the app or other pages back, nor much memory.
// - A message larger than PanelLimits::maxMessageBytes closes the socket
//   (status 1009, "message too big"); one past the rate (the token's, in
//   PanelHub) gets an error reply.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <memory>

#include "PanelHub.h"

namespace panel {

class PanelSocketSession : public std::enable_shared_from_this<PanelSocketSession> {
public:
    PanelSocketSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<PanelHub> hub);

    void accept(boost::beast::http::request<boost::beast::http::empty_body> request);
    void send(std::shared_ptr<const PanelFrame> frame);
    void close();
    std::uint64_t dropped() const { return m_dropped; }
    std::size_t queuedBytes() const { return m_queuedBytes; }

private:
    void read();
    void write();

    boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
    const std::shared_ptr<PanelHub> m_hub;
    boost::beast::flat_buffer m_in;
    std::deque<std::shared_ptr<const PanelFrame>> m_out;
    std::size_t m_queuedBytes = 0; // the texts in m_out
    bool m_writing = false;
    bool m_open = false;
    std::uint64_t m_dropped = 0;   // frames this page missed
    std::uint64_t m_toldDropped = 0; // what it was last told
};

} // namespace panel
