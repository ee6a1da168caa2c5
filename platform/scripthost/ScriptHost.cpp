#include "ScriptHost.h"

#include "ScriptRuntime.h"

namespace scripthost {

ScriptHost::ScriptHost(Options options)
    : m_runtime(std::make_shared<ScriptRuntime>(std::move(options.bundleURL), std::move(options.console),
                                              std::move(options.clock)))
{
}

ScriptHost::~ScriptHost()
{
    m_runtime->shutdown();
}

void ScriptHost::start()
{
    m_runtime->start();
}

void ScriptHost::runApplication(const std::string& moduleName, host::Value properties)
{
    m_runtime->runApplication(moduleName, std::move(properties));
}

std::shared_ptr<host::NativeModule> ScriptHost::moduleNamed(const std::string& scriptName) const
{
    return m_runtime->moduleNamed(scriptName);
}

void ScriptHost::evaluate(std::string source, std::string sourceName, std::function<void(bool, std::string)> done)
{
    m_runtime->evaluate(std::move(source), std::move(sourceName), std::move(done));
}

} // namespace scripthost
