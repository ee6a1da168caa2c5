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

ScriptHost::ScriptHost(Options options)
    : m_options(std::move(options))
    , m_runtime(makeRuntime(m_options))
{
}

ScriptHost::~ScriptHost()
{
    runtime()->shutdown();
}

std::shared_ptr<ScriptRuntime> ScriptHost::runtime() const
{
    std::lock_guard lock(m_runtimeMutex);
    return m_runtime;
}

void ScriptHost::start()
{
    runtime()->start();
}

void ScriptHost::reload(std::function<void(const ReloadOutcome&)> done)
{
    auto began = std::chrono::steady_clock::now();
    // 1. The old context goes completely before the new one exists, so no
    //    module of either generation sees the other's script.
    auto old = runtime();
    old->shutdown(true);
    auto fresh = makeRuntime(m_options, true);
    {
        std::lock_guard lock(m_runtimeMutex);
        m_runtime = fresh;
    }
    old.reset();
    // 2.
    NSNotificationCenter::defaultCenter().postNotificationName(kJavaScriptWillReloadNotification);
    // 3.
    fresh->start();
    std::vector<std::pair<std::string, host::Value>> applications;
    {
        std::lock_guard lock(m_runtimeMutex);
        applications = m_applications;
    }
    for (auto& [name, properties] : applications)
        fresh->runApplication(name, std::move(properties));
    fresh->whenLoadAttempted([began, done = std::move(done)](bool loaded) {
        if (done)
            done(ReloadOutcome{loaded, std::chrono::steady_clock::now() - began});
    });
}

void ScriptHost::runApplication(const std::string& moduleName, host::Value properties)
{
    {
        std::lock_guard lock(m_runtimeMutex);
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
