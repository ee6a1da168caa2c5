#pragma once
// The module registry. Modules add their class while the program image
// loads, before main, with HOST_REGISTER_MODULE beside their export table:
//
//   static const host::MethodExport kMethods[] = { host::exportMethod<&Foo::bar>("bar:(double)x"), ... };
//   HOST_REGISTER_MODULE(Foo, kMethods)
//
// So a program has the modules it links. Module libraries must be linked
// whole (CMake OBJECT libraries), or the linker drops their registrars; the
// application's list is its link line (BRIVANA_APP_MODULES in
// app/CMakeLists.txt), which stops the build on a name that is not such a
// library.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "MethodExport.h"
#include "NativeModule.h"

namespace host {

class EventEmitter;

struct ModuleClass {
    std::string className;
    std::string declaredName; // may be empty
    std::function<std::shared_ptr<NativeModule>()> make;
    std::vector<MethodExport> methods; // the module's table, then its base's

    // The declared name, or the class name when it is empty.
    const std::string& scriptName() const { return declaredName.empty() ? className : declaredName; }
};

class ModuleRegistry {
public:
    static void registerModule(ModuleClass moduleClass);
    // Registered classes in registration order.
    static const std::vector<ModuleClass>& modules();
    static const ModuleClass* find(const std::string& scriptName);
};

// The base methods every event emitter exports (addListener, removeListeners).
std::vector<MethodExport> eventEmitterMethods();

template<typename T>
ModuleClass makeModuleClass(const char* className, std::span<const MethodExport> methods)
{
    ModuleClass c;
    c.className = className;
    c.declaredName = T::moduleName();
    c.make = [] { return std::shared_ptr<NativeModule>(std::make_shared<T>()); };
    c.methods.assign(methods.begin(), methods.end());
    if constexpr (std::is_base_of_v<EventEmitter, T>) {
        auto base = eventEmitterMethods();
        c.methods.insert(c.methods.end(), base.begin(), base.end());
    }
    return c;
}

struct ModuleRegistrar {
    explicit ModuleRegistrar(ModuleClass c) { ModuleRegistry::registerModule(std::move(c)); }
};

} // namespace host

#define HOST_REGISTER_MODULE(Class, methodTable)                                                        \
    static const ::host::ModuleRegistrar kHostRegistrar_##Class{                                        \
        ::host::makeModuleClass<Class>(#Class, std::span<const ::host::MethodExport>(methodTable))}

// For a module that exports no methods.
#define HOST_REGISTER_MODULE_WITHOUT_METHODS(Class)                                                     \
    static const ::host::ModuleRegistrar kHostRegistrar_##Class{                                        \
        ::host::makeModuleClass<Class>(#Class, std::span<const ::host::MethodExport>())}
