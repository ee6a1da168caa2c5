/*
 * Forwards each call to the current runtime and replaces that runtime whole on a reload. Callers
 * take a shared hold on it under the mutex and use it after unlocking, so a swap can't destroy it
 * beneath them. The host itself keeps what must outlast a runtime: the options, the applications
 * to run again, the reload awaiting its answer, and weak references to the runtimes that reloads
 * replaced.
 */
#include "ScriptHost.h"

#include "NSNotificationCenter.h"
#include "ScriptRuntime.h"

namespace scripthost {

namespace {
std::shared_ptr<ScriptRuntime> makeRuntime(const ScriptHost::Options& options, bool forReload = false)
{
    return std::make_shared<ScriptRuntime>(options.bundleURL, options.console, options.clock, forReload);
}
} // namespace

// A reload's answer, given once by whichever comes first: its load, or the
// next reload.
class ScriptHost::PendingReload {
public:
    PendingReload(std::function<void(const ReloadOutcome&)> done)
        : m_began(std::chrono::steady_clock::now()), m_done(std::move(done))
    {
    }
    // The first call takes the callback under the lock and later ones return, so a load and a
    // newer reload may race here from two threads. The callback runs after the lock is released.
    void answer(bool loaded, bool overtaken)
    {
        std::function<void(const ReloadOutcome&)> done;
        {
            MutexLock lock(m_mutex);
            if (m_answered)
                return;
            m_answered = true;
            done = std::move(m_done);
        }
        if (done)
            done(ReloadOutcome{loaded, overtaken, std::chrono::steady_clock::now() - m_began});
    }

private:
    const std::chrono::steady_clock::time_point m_began;
    Mutex m_mutex;
    bool m_answered GUARDED_BY(m_mutex) = false;
    std::function<void(const ReloadOutcome&)> m_done GUARDED_BY(m_mutex);
};

ScriptHost::ScriptHost(Options options)
    : m_options(std::move(options))
    , m_runtime(makeRuntime(m_options))
{
}

ScriptHost::~ScriptHost()
{
    runtime()->shutdown();
    // Their consoles are ours: none may outlive the host.
    for (auto& weak : m_letGo)
        if (auto letGo = weak.lock())
            letGo->finishLettingGo();
}

std::shared_ptr<ScriptRuntime> ScriptHost::runtime() const
{
    MutexLock lock(m_mutex);
    return m_runtime;
}

void ScriptHost::start()
{
    runtime()->start();
}

void ScriptHost::reload(std::function<void(const ReloadOutcome&)> done)
{
    auto pending = std::make_shared<PendingReload>(std::move(done));
    std::shared_ptr<PendingReload> overtaken;
    {
        MutexLock lock(m_mutex);
        // An answered reload stays here until the next one replaces it; answering it again then
        // does nothing.
        overtaken = std::exchange(m_pendingReload, pending);
    }
    // 1. Before the old context goes, so its load can no longer answer.
    if (overtaken)
        overtaken->answer(false, true);
    // 2. The old context goes completely before the new one exists, so no
    //    module of either generation sees the other's script.
    auto old = runtime();
    old->shutdown(true);
    // Weak references suffice: a runtime whose thread has not stopped holds itself, and the others
    // expire and are dropped here by a later reload.
    std::erase_if(m_letGo, [](const std::weak_ptr<ScriptRuntime>& weak) { return weak.expired(); });
    m_letGo.push_back(old);
    auto fresh = makeRuntime(m_options, true);
    {
        MutexLock lock(m_mutex);
        m_runtime = fresh;
    }
    // Held until now so that the assignment above could not run the old runtime's destructor under
    // the mutex.
    old.reset();
    // 3.
    NSNotificationCenter::defaultCenter().postNotificationName(kJavaScriptWillReloadNotification);
    // 4.
    fresh->start();
    std::vector<std::pair<std::string, host::Value>> applications;
    {
        MutexLock lock(m_mutex);
        applications = m_applications;
    }
    // These are copies, so moving the properties out leaves the recorded ones for the next reload.
    for (auto& [name, properties] : applications)
        fresh->runApplication(name, std::move(properties));
    // Queued after the applications, so the answer comes once they have been asked to run.
    fresh->whenLoadAttempted([pending](bool loaded) { pending->answer(loaded, false); });
}

void ScriptHost::runApplication(const std::string& moduleName, host::Value properties)
{
    {
        MutexLock lock(m_mutex);
        m_applications.emplace_back(moduleName, properties);
    }
    runtime()->runApplication(moduleName, std::move(properties));
}

std::shared_ptr<host::NativeModule> ScriptHost::moduleNamed(const std::string& scriptName) const
{
    return runtime()->moduleNamed(scriptName);
}

void ScriptHost::evaluate(std::string source, std::string sourceName, std::function<void(bool, std::string)> done)
{
    runtime()->evaluate(std::move(source), std::move(sourceName), std::move(done));
}

} // namespace scripthost
