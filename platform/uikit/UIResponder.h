#pragma once
// Base of the objects that take part in the application's event handling:
// the application, its delegate, windows, views and view controllers.
#include "NSObject.h"

class UIResponder : public NSObject {
public:
    ~UIResponder() override = default;
};
