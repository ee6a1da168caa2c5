#pragma once
// Classes by name, for code that names a class in text: UIApplicationMain
// makes its principal class and its delegate from their names.
//
// Guarantees: a class registers once, while the program image loads, under
// the name the macro takes from the class itself (so the name and the class
// cannot drift apart). NSStringFromClass<T>() answers that name;
// NSClassFromString(name) makes a new instance, or null for an unknown name.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "NSObject.h"

namespace nsclass {
using Factory = std::function<std::shared_ptr<NSObject>()>;
void registerClass(const char* name, std::type_index type, Factory make);
// The registered name of `type`, or "" when it was never registered.
std::string nameOf(std::type_index type);

struct Registrar {
    Registrar(const char* name, std::type_index type, Factory make) { registerClass(name, type, std::move(make)); }
};
} // namespace nsclass

// A new instance of the class registered as `name`, or null.
std::shared_ptr<NSObject> NSClassFromString(const std::string& name);

template<typename T>
std::string NSStringFromClass()
{
    return nsclass::nameOf(std::type_index(typeid(T)));
}

#define NS_REGISTER_CLASS(Class)                                                                        \
    static const ::nsclass::Registrar kNSClassRegistrar_##Class{                                        \
        #Class, std::type_index(typeid(Class)), [] { return std::shared_ptr<NSObject>(std::make_shared<Class>()); }}
