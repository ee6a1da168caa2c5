// Compiled, not run, by the ThreadSafety tests (tests/foundation/CMakeLists.txt):
// SOUND must compile; WITHOUT_LOCK and OFF_QUEUE must be refused.
#include "NativeModule.h"
#include "ThreadSafety.h"

class Counter {
public:
    void add()
    {
#ifndef WITHOUT_LOCK
        MutexLock lock(mutex);
#endif
        ++count;
    }

private:
    Mutex mutex;
    int count GUARDED_BY(mutex) = 0;
};

class Module : public host::NativeModule {
public:
    void method() REQUIRES(onQueue) { ++state; }
    // A block of the module's own (a timer's wake) states where it runs.
    void wake()
    {
#ifndef OFF_QUEUE
        assertOnQueue();
#endif
        ++state;
    }

private:
    int state GUARDED_BY(onQueue) = 0;
};
