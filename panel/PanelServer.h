#pragma once
// The panel's server: HTTP and WebSocket (Boost.Beast) on 127.0.0.1 only, on
// one thread of its own that exists only while the server runs.
//
// Guarantees:
// - Listens on the loopback address alone; `port` 0 takes a free port
//   (`port()` answers which).
// - The page's files are read once, at start, from `pageFolder`; a folder
//   without them is an error at start, not a broken page later.
// - Every request passes PanelGate (token, Host, Origin); every page is held
//   to PanelLimits (PanelHub.h), and so is every connection the gate has not
//   let in yet (PanelHttpSession.h).
// - When the process is out of descriptors (or the system out of memory for
//   sockets), accepting waits, longer after each failure up to 1 s, instead
//   of trying again at once; the service log says so once, not per try.
// - `stop` (or the destructor) closes every connection, lets the thread end
//   and joins it. The feed stays usable and wakes nothing afterwards.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "PanelFeed.h"
#include "PanelHub.h"
#include "PanelLimits.h"
#include "PanelToken.h"

namespace boost::asio {
class io_context;
}

namespace panel {

class PanelServer {
public:
    struct Options {
        unsigned short port = 0;
        PanelToken token = PanelToken::fromText("");
        std::filesystem::path pageFolder;
        PanelLimits limits;
        PanelRequestHandler requests;
        PanelStatusSource status;
    };

    // The running server, or why it could not start (one line).
    static std::variant<std::unique_ptr<PanelServer>, std::string> start(Options options);
    ~PanelServer();

    unsigned short port() const { return m_port; }
    std::string pageAddress() const;
    // Where the app hands what it does (HapticTraceWatcher, console lines).
    const std::shared_ptr<PanelFeed>& feed() const { return m_feed; }
    // Runs `task` on the panel's thread (tests and benchmarks).
    void post(std::function<void()> task);
    void setSentObserver(std::function<void(const PanelFrame&)> observer);
    // The bytes waiting for the slowest page (tests; not on the panel's thread).
    std::size_t largestPageQueue();
    // Accepts that failed, of any cause (tests).
    std::uint64_t acceptFailures() const;
    void stop();

private:
    struct State;
    PanelServer() = default;

    std::shared_ptr<State> m_state;
    std::shared_ptr<PanelFeed> m_feed;
    std::thread m_thread;
    unsigned short m_port = 0;
};

} // namespace panel
