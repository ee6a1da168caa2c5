#pragma once
// Observers by name, with no object filter. Posting delivers synchronously
// on the posting thread, to the observers registered when the post began.
// After `removeObserver` returns, no new delivery to that observer starts;
// observers that may be destroyed meanwhile should capture a weak reference.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NSObject.h"

struct NSNotification {
    std::string name;
    std::shared_ptr<NSObject> object; // may be null
};

class NSNotificationCenter {
public:
    using Handler = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // `observer` only identifies the registration for removeObserver.
    void addObserver(const void* observer, std::string name, Handler handler);
    void removeObserver(const void* observer);
    void postNotificationName(const std::string& name, std::shared_ptr<NSObject> object = nullptr);

private:
    struct Entry {
        const void* observer;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
