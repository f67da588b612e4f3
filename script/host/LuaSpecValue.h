// A script component's parameter value handed to the entity manager with an addition. The entity
// manager releases it (Release as its script specification release) once the addition is done.
#pragma once

#include "script/host/LuaRef.h"

class LuaSpecValue
{
public:
    explicit LuaSpecValue(const LuaRef& v) : value(v) {}
    static void Release(LuaSpecValue* v) { delete v; }

    LuaRef value;
};
