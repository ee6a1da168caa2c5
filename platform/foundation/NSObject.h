#pragma once
// Root of the platform objects that travel as untyped references (a
// notification's object, for one). Receivers recover the concrete type with
// std::dynamic_pointer_cast, the way platform code asks isKindOfClass:.
#include <memory>

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    virtual ~NSObject() = default;
};
