#pragma once
// How a listener tries again after an accept failed for want of descriptors
// (or of memory for sockets): trying at once would spin, as the connection
// stays queued and the listener stays ready. Pure: no clock and no thread;
// the listener waits on its own timer.
//
// Guarantees:
// - The wait doubles from kFirstWait after each failure in a row, up to
//   kMaxWait, and starts over once an accept works.
// - A run of failures is said twice at most: at its first failure
//   (`Retry::first`) and when an accept works again (`succeeded` > 0).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

class AcceptBackoff {
public:
    static constexpr std::chrono::milliseconds kFirstWait{10};
    static constexpr std::chrono::milliseconds kMaxWait{1000};

    struct Retry {
        std::chrono::milliseconds wait; // before the next accept
        bool first;                     // this failure starts a run: say so
    };
    // An accept failed for want of resources.
    Retry failed()
    {
        Retry retry{m_wait, ++m_failures == 1};
        m_wait = std::min(m_wait * 2, kMaxWait);
        return retry;
    }
    // An accept worked: the failures in a row before it (say so when any).
    std::size_t succeeded()
    {
        m_wait = kFirstWait;
        return std::exchange(m_failures, std::size_t(0));
    }

private:
    std::chrono::milliseconds m_wait = kFirstWait;
    std::size_t m_failures = 0;
};
