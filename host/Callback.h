#pragma once
// A script function handed to a native method. Calling it with an array
// calls the script function with the array's elements as its arguments, on
// the script thread, later. Copies share the function; it is released when
// the last copy is gone.
#include <memory>

#include "Value.h"

namespace host {

class CallbackSink {
public:
    virtual ~CallbackSink() = default;
    virtual void invoke(Value arguments) = 0; // an array
};

class Callback {
public:
    Callback() = default;
    explicit Callback(std::shared_ptr<CallbackSink> sink) : m_sink(std::move(sink)) {}
    void operator()(Value arguments) const
    {
        if (m_sink)
            m_sink->invoke(arguments.is_array() ? std::move(arguments) : Value(Array{std::move(arguments)}));
    }
    explicit operator bool() const { return m_sink != nullptr; }

private:
    std::shared_ptr<CallbackSink> m_sink;
};

} // namespace host
