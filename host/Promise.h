#pragma once
// resolve and reject of a promise method (host::Resolve, host::Reject).
//
// The two handlers of one call share a single settlement: the first call of
// either settles the promise and later calls are ignored. Both are cheap to
// copy, so a completion handler may capture them; the script's promise
// functions stay alive until the last copy is gone.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "NSError.h"
#include "NativeStack.h"
#include "Value.h"

namespace host {

// What a rejection carries before the script host turns it into a record.
struct Rejection {
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<NSError> error;
    NativeStack stack; // where reject was called
};

// Receiver of a settlement: the script host's promise, or a test's recorder.
class PromiseSink {
public:
    virtual ~PromiseSink() = default;
    virtual void resolve(Value value) = 0;
    virtual void reject(Rejection rejection) = 0;
};

class PromiseSettlement {
public:
    explicit PromiseSettlement(std::unique_ptr<PromiseSink> sink) : m_sink(std::move(sink)) {}
    bool claim() { return !m_settled.exchange(true); }
    PromiseSink& sink() { return *m_sink; }

private:
    std::atomic<bool> m_settled{false};
    std::unique_ptr<PromiseSink> m_sink;
};

class Resolve {
public:
    explicit Resolve(std::shared_ptr<PromiseSettlement> s) : m_settlement(std::move(s)) {}
    // nil (null) reaches the script as no value.
    void operator()(Value value = nullptr) const
    {
        if (m_settlement->claim())
            m_settlement->sink().resolve(std::move(value));
    }

private:
    std::shared_ptr<PromiseSettlement> m_settlement;
};

class Reject {
public:
    explicit Reject(std::shared_ptr<PromiseSettlement> s) : m_settlement(std::move(s)) {}
    // Each of code, message and error may be nil.
    void operator()(std::optional<std::string> code, std::optional<std::string> message,
                    std::optional<NSError> error) const
    {
        if (m_settlement->claim())
            m_settlement->sink().reject({std::move(code), std::move(message), std::move(error), NativeStack::capture(1)});
    }

private:
    std::shared_ptr<PromiseSettlement> m_settlement;
};

struct PromiseHandlers {
    Resolve resolve;
    Reject reject;
};

inline PromiseHandlers makePromiseHandlers(std::unique_ptr<PromiseSink> sink)
{
    auto s = std::make_shared<PromiseSettlement>(std::move(sink));
    return {Resolve(s), Reject(s)};
}

} // namespace host
