// The public properties in force while values are validated and written: a reference table
// {"__property" = name} stands for the value of the property of that name.
#pragma once

#include "script/host/LuaRef.h"

class PublicPropertySource
{
public:
    virtual bool Contains(const char* name) const = 0;
    // The property's value for a reference table; any other value comes back as it is.
    virtual LuaRef ResolveValue(const LuaRef& value) const = 0;

protected:
    ~PublicPropertySource() = default;
};

// Resolution with no source in force: every value stands for itself.
inline LuaRef ResolvePropertyValue(const PublicPropertySource* sources, const LuaRef& value)
{
    return sources ? sources->ResolveValue(value) : value;
}
