#pragma once
// A module of the fuzz targets only: answers what the script passed, so a
// value makes the whole trip script → native → script.
#include "NativeModule.h"
#include "Promise.h"

class FuzzEcho : public host::NativeModule {
public:
    static std::string moduleName() { return ""; }

    void echo(const host::Value& value, host::Resolve resolve, host::Reject reject);
};
