#pragma once
// The listening side of URLHandoff: an Asio acceptor on a thread of its own,
// serving connections side by side.
//
// Guarantees (see URLHandoff.h for the protocol):
// - Each connection is read to its end, line by line through
//   URLHandoffParser, with memory bounded by one line whatever its length;
//   each line is passed on to `onURL` or counted as dropped as soon as it is
//   read, and the reply counts all of them.
// - Each connection has one deadline from its accept to its reply, and a
//   shorter one from its accept to its first byte (or end of input); when
//   either passes, the connection is closed without a reply.
// - A failed accept (the process out of descriptors, say) is tried again
//   after a wait that doubles up to 1 s; the service log says so once, and
//   once more when connections are taken again, never at every try.
// - The destructor closes every connection and joins the thread; `onURL`
//   is not called after it returns.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "NSURL.h"
#include "URLSchemes.h"

class URLHandoffServer {
public:
    struct Limits {
        std::chrono::milliseconds connectionDeadline;
        std::chrono::milliseconds firstByteDeadline;
        std::size_t maxConnections;
        std::size_t maxURLsPerConnection;
    };
    // Takes over `listenFd`, a listening local stream socket.
    URLHandoffServer(int listenFd, std::function<void(const NSURL&)> onURL, URLSchemes schemes, Limits limits);
    ~URLHandoffServer();
    URLHandoffServer(const URLHandoffServer&) = delete;
    URLHandoffServer& operator=(const URLHandoffServer&) = delete;

private:
    class Connection;
    struct State;
    std::shared_ptr<State> m_state;
};
