#pragma once
// Records how a promise method settled, for tests that call module methods
// natively. Thread-safe; `wait` pumps the main run loop meanwhile, so
// settlements that need the main thread still happen.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "Promise.h"
#include "RunLoop.h"

namespace testsupport {

struct Settlement {
    bool resolved = false;
    host::Value value;          // when resolved
    host::Rejection rejection;  // when rejected
};

class PromiseRecorder {
public:
    PromiseRecorder() : m_state(std::make_shared<State>()) {}

    host::PromiseHandlers blocks()
    {
        return host::makePromiseHandlers(std::make_unique<Sink>(m_state));
    }
    host::Resolve resolve() { ensure(); return m_blocks->resolve; }
    host::Reject reject() { ensure(); return m_blocks->reject; }

    std::optional<Settlement> result() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->result;
    }

    // Waits up to `timeout` for the settlement.
    std::optional<Settlement> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        RunLoop::main().runUntilCondition([&] { return result().has_value(); }, timeout);
        return result();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<Settlement> result;
    };
    struct Sink : host::PromiseSink {
        explicit Sink(std::shared_ptr<State> s) : state(std::move(s)) {}
        void resolve(host::Value v) override
        {
            std::lock_guard lock(state->mutex);
            state->result = Settlement{true, std::move(v), {}};
        }
        void reject(host::Rejection r) override
        {
            std::lock_guard lock(state->mutex);
            state->result = Settlement{false, nullptr, std::move(r)};
        }
        std::shared_ptr<State> state;
    };
    void ensure()
    {
        if (!m_blocks)
            m_blocks = blocks();
    }
    std::shared_ptr<State> m_state;
    std::optional<host::PromiseHandlers> m_blocks;
};

} // namespace testsupport
