#pragma once
// The panel's bounds, in one place: what one page may send and hold.
#include <chrono>
#include <cstddef>

namespace panel {

struct PanelLimits {
    // A page's message: a request, or a pattern file dropped on the page.
    std::size_t maxMessageBytes = 1 << 20;
    // Requests the pages may make, all together and across reconnects: a
    // burst, then so many a second.
    double messageBurst = 20;
    double messagesPerSecond = 10;
    // Frames, and their bytes, waiting for a page that reads slowly; more are
    // dropped for it (and counted) so the app and the other pages go on. A
    // lone frame larger than the byte bound still goes to a page that waits
    // for nothing else.
    std::size_t maxQueuedFrames = 64;
    std::size_t maxQueuedBytes = 4 << 20;
    // Pages open at once.
    std::size_t maxPages = 16;
    // Connections the gate has not let in yet (no request with the token so
    // far): past this many, the oldest is closed for the new one, so idle
    // connections hold a few descriptors at most and never keep a new one out.
    std::size_t maxWaitingConnections = 32;
    // A new connection's request line must come within this; an HTTP request
    // must arrive whole within `requestTimeout`.
    std::chrono::milliseconds requestLineTimeout{2000};
    std::chrono::milliseconds requestTimeout{10000};
    std::size_t maxHeaderBytes = 8192;
    // What a new page is shown of the past.
    double historySeconds = 10;
    std::size_t maxHistoryChanges = 8192;
    std::size_t maxHistoryLines = 200;
    // How often pages hear the app's state.
    std::chrono::milliseconds statusPeriod{500};
};

} // namespace panel
