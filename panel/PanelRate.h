#pragma once
// A token bucket: `burst` requests at once, then `perSecond` a second. The
// caller passes the time in, so a test steps it.
#include <algorithm>
#include <chrono>

namespace panel {

class PanelRate {
public:
    PanelRate(double burst, double perSecond) : m_burst(burst), m_perSecond(perSecond), m_tokens(burst) {}

    bool allow(std::chrono::steady_clock::time_point now)
    {
        if (m_last.time_since_epoch().count() != 0) {
            double seconds = std::chrono::duration<double>(now - m_last).count();
            m_tokens = std::min(m_burst, m_tokens + std::max(0.0, seconds) * m_perSecond);
        }
        m_last = now;
        if (m_tokens < 1)
            return false;
        m_tokens -= 1;
        return true;
    }

private:
    double m_burst, m_perSecond, m_tokens;
    std::chrono::steady_clock::time_point m_last{};
};

} // namespace panel
