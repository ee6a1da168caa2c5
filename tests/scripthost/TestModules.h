#pragma once
// Modules registered only in the script host's tests, the same way product
// modules register.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "JSONDocument.h"
#include "EventEmitter.h"
#include "Promise.h"
#include "Callback.h"

class HostProbe : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }

    HostProbe();
    std::vector<std::string> eventNames() const override { return {"ping"}; }
    host::Value constants() override;
    void startObserving() override { ++starts; }
    void stopObserving() override { ++stops; }

    void echo(const host::Value& value, host::Resolve resolve, host::Reject reject);
    // The same, for an argument read as a document.
    void echoDocument(const host::JSONDocument& value, host::Resolve resolve,
                      host::Reject reject);
    void fail(const host::Value& request, host::Resolve resolve, host::Reject reject);
    void callMeBack(const host::Value& args, host::Callback callback);
    void record(double n);
    void recorded(host::Resolve resolve, host::Reject reject);
    void emitNamed(std::string name, const host::Value& body);
    void emitWithoutBody(std::string name);
    void counts(host::Resolve resolve, host::Reject reject);
    void sleepFor(double ms, host::Resolve resolve, host::Reject reject);
    void explode(host::Resolve resolve, host::Reject reject);
    // Resolves "first", then rejects and resolves again.
    void twice(host::Resolve resolve, host::Reject reject);
    // Lets its handlers go unsettled.
    void ignore(host::Resolve resolve, host::Reject reject);
    void hold(host::Callback callback);
    void fireHeld(const host::Value& args);
    void dropHeld();
    void typed(double n, bool b, std::string s, host::Resolve resolve, host::Reject reject);
    // [n, s], s null when left out.
    void maybe(double n, std::optional<std::string> s, host::Resolve resolve, host::Reject reject);

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    bool createdOnMainThread = false;

private:
    std::mutex m_mutex;
    std::vector<double> m_recorded;
    std::atomic<int> m_inside{0};
    bool m_overlapped = false;
    host::Callback m_held;
};

// Declares a name of its own and turns observation off.
class QuietProbe : public host::EventEmitter {
public:
    static std::string moduleName() { return "Quiet"; }
    QuietProbe() : host::EventEmitter(ObservationDisabled{}) {}
    std::vector<std::string> eventNames() const override { return {"tick"}; }
    void startObserving() override { ++starts; }
    void tick(const host::Value& body);
    std::atomic<int> starts{0};
};
