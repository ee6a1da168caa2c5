/*
 * Holds one process-wide list of module classes: registrars append to it during static
 * initialisation, and lookups then scan it without a lock.
 */
#include "ModuleRegistry.h"

#include "EventEmitter.h"

namespace host {

namespace {
// The list is built on first call, so registrars in other source files can run before this file's
// own statics.
std::vector<ModuleClass>& registry()
{
    static std::vector<ModuleClass> classes; // filled before main, read after
    return classes;
}
} // namespace

void ModuleRegistry::registerModule(ModuleClass moduleClass)
{
    registry().push_back(std::move(moduleClass));
}

const std::vector<ModuleClass>& ModuleRegistry::modules()
{
    return registry();
}

const ModuleClass* ModuleRegistry::find(const std::string& scriptName)
{
    // Of two classes with the same script name, the one registered first wins.
    for (auto& c : registry())
        if (c.scriptName() == scriptName)
            return &c;
    return nullptr;
}

std::vector<MethodExport> eventEmitterMethods()
{
    return {
        exportMethod<&EventEmitter::addListener>("addListener:(NSString *)eventName"),
        exportMethod<&EventEmitter::removeListeners>("removeListeners:(double)count"),
    };
}

} // namespace host
