/*
 * Keeps two maps behind one mutex, name to factory and type to name, filled through registerClass
 * and read by nameOf and NSClassFromString.
 */
#include "NSClassRegistry.h"

#include <map>
#include <mutex>

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, nsclass::Factory> byName;
    std::map<std::type_index, std::string> names;
};
Registry& registry()
{
    static Registry* r = new Registry; // filled by static initialisers of any order
    return *r;
}
} // namespace

namespace nsclass {

void registerClass(const char* name, std::type_index type, Factory make)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A repeated name replaces the earlier factory, while emplace below keeps a type's first name.
    r.byName[name] = std::move(make);
    r.names.emplace(type, name);
}

std::string nameOf(std::type_index type)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.names.find(type);
    return it == r.names.end() ? std::string() : it->second;
}

} // namespace nsclass

std::shared_ptr<NSObject> NSClassFromString(const std::string& name)
{
    nsclass::Factory make;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.byName.find(name);
        if (it == r.byName.end())
            return nullptr;
        // Copied so that the factory runs after the lock is released; a constructor that uses the
        // registry would otherwise deadlock.
        make = it->second;
    }
    return make();
}
