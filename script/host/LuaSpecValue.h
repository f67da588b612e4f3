// A component's script specification: the value the prefab manager gives for a script-implemented
// component's addition. Passed through the entity manager as an opaque pointer.
#pragma once

#include "script/host/LuaRef.h"

class LuaSpecValue
{
public:
    LuaSpecValue() = default;
    explicit LuaSpecValue(const LuaRef& v) : value(v) {}
    LuaRef value;
};
