// Resolving property reference tables through a source's name map.
#include "data/spec/PublicPropertySource.h"

#include "data/spec/SpecScriptValues.h"

// Follows a reference table one step only: if GetValue gives back another reference table, it is
// returned as it is, with no second lookup here.
LuaRef PublicPropertySource::ResolveValue(const LuaRef& value) const
{
    if (!SpecScript::IsTable(value))
        return value;
    const LuaRef name = SpecScript::GetField(value, "__property");
    if (name.Type() != Kestro::Lua::LUA_TSTRING)
        return value;
    const uint16_t* tag = FindTag(name.ToString());
    if (!tag)
        return LuaRef();
    return GetValue(name.ToString(), *tag, value.State());
}
