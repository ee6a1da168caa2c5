#pragma once
// The panel's state on its own thread: the pages connected, what a new page
// is shown of the past, and the batches and status sent to every page.
//
// Guarantees:
// - Everything here runs on the panel's thread (the server's io_context);
//   the app's threads reach it only through the feed, which wakes `flush`.
// - A page never slows another page or the app: each page has a bounded
//   queue of frames (PanelLimits::maxQueuedFrames and maxQueuedBytes); a
//   frame that does not fit is dropped for that page and counted, and the
//   page is told how many it missed once it reads again.
// - At most PanelLimits::maxWaitingConnections connections wait that the
//   gate has not let in; a new one closes the oldest of them.
// - What a page sends is bounded in size and rate (PanelLimits); a request
//   past the rate, or one that is not a JSON object with a known "op", gets a
//   reply saying why and nothing else happens. The rate is the token's, not
//   a socket's: one bucket for every page, kept while the panel runs, so a
//   page that reconnects (or opens another socket) gets no fresh burst.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/circular_buffer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PanelFeed.h"
#include "PanelFrames.h"
#include "PanelGate.h"
#include "PanelLimits.h"
#include "PanelRate.h"
#include "Value.h"

namespace panel {

class PanelHttpSession;
class PanelSocketSession;

// One text for every page, and the times of the changes it carries (what a
// change-to-page latency is measured from).
struct PanelFrame {
    std::string text;
    std::vector<std::chrono::steady_clock::time_point> queuedAt;
};

// What the page asks of the app ("attach", "detach", "openURL", "play"); the
// answer may come on any thread.
using PanelReply = std::function<void(bool ok, std::string message)>;
using PanelRequestHandler = std::function<void(const host::Value& request, PanelReply reply)>;
// The app's state, answered on any thread.
using PanelStatusSource = std::function<void(std::function<void(PanelStatus)> answer)>;

class PanelHub : public std::enable_shared_from_this<PanelHub> {
public:
    struct Files {
        std::map<std::string, std::string> contents; // "index.html" → text
    };

    PanelHub(std::shared_ptr<boost::asio::io_context> io, PanelGate gate, Files files, std::shared_ptr<PanelFeed> feed,
             PanelLimits limits, PanelRequestHandler requests, PanelStatusSource status);

    const PanelGate& gate() const { return m_gate; }
    const PanelLimits& limits() const { return m_limits; }
    const std::string* file(const std::string& name) const;

    // A page's socket is open: false when too many are.
    bool join(const std::shared_ptr<PanelSocketSession>& page);
    void leave(PanelSocketSession* page);
    void received(const std::shared_ptr<PanelSocketSession>& page, std::string text);
    // Whether a request that came now is within the token's rate; counts it.
    bool allowRequest(std::chrono::steady_clock::time_point now) { return m_rate.allow(now); }

    // Every connection, so `stop` can close those not yet a page. `handle`
    // answers whether the connection is still there, and closes it when
    // asked to.
    void track(std::function<bool(bool close)> handle);
    // A new connection, not let in yet: closes the oldest such when there
    // are as many as the bound. `letIn`: a request of it passed the gate.
    void waiting(const std::shared_ptr<PanelHttpSession>& connection);
    void letIn(const PanelHttpSession* connection);

    // Takes the feed's batch and sends it to every page; then takes the next
    // every kFlushPeriod until the feed has nothing and goes idle.
    void flush();
    static constexpr std::chrono::milliseconds kFlushPeriod{4};
    void stop();

    // Called on the panel's thread for each frame a page's socket took
    // (benchmarks and tests: the latency from the app to the socket).
    void setSentObserver(std::function<void(const PanelFrame&)> observer) { m_sentObserver = std::move(observer); }
    void sent(const PanelFrame& frame) const
    {
        if (m_sentObserver)
            m_sentObserver(frame);
    }
    std::size_t pages() const { return m_pages.size(); }
    // The bytes waiting for the page that has the most (tests).
    std::size_t largestQueue() const;

private:
    void broadcast(const std::shared_ptr<const PanelFrame>& frame);
    void remember(PanelFeed::Batch& batch);
    void scheduleStatus();
    void flushTick();
    void sendStatus(PanelStatus status);

    const std::shared_ptr<boost::asio::io_context> m_io; // shared: answers from the app may come after a stop
    const PanelGate m_gate;
    const Files m_files;
    const std::shared_ptr<PanelFeed> m_feed;
    const PanelLimits m_limits;
    const PanelRequestHandler m_requests;
    const PanelStatusSource m_status;
    boost::asio::steady_timer m_statusTimer;
    boost::asio::steady_timer m_flushTimer;
    bool m_flushing = false;
    bool m_statusRunning = false;
    bool m_stopped = false;
    std::set<std::shared_ptr<PanelSocketSession>> m_pages;
    std::vector<std::function<bool(bool close)>> m_connections;
    std::deque<std::weak_ptr<PanelHttpSession>> m_waiting; // oldest first
    PanelFeed::Batch m_batch; // the feed's second buffer, reused every tick
    std::vector<std::string> m_names; // the feed's names by number
    std::vector<FeedChange> m_gone;   // what left the history this tick, for the feed
    // A ring the size of its bound, made once: a steady stream reuses its
    // slots (a change is plain data) instead of allocating as it goes.
    boost::circular_buffer<FeedChange> m_history;
    std::deque<FeedLine> m_lines;
    std::uint64_t m_droppedByApp = 0;
    std::function<void(const PanelFrame&)> m_sentObserver;
    PanelRate m_rate;
};

} // namespace panel
