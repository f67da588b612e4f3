// The public properties in force while values are validated and written: a reference table
// {"__property" = name} stands for the value of the property of that name. The name map's keys
// point at texts that the derived object keeps alive; its values are tags the derived object
// gives meaning to (a property's index, a stamp).
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "script/host/LuaRef.h"

#include <cstdint>

class PublicPropertySource
{
public:
    PublicPropertySource() = default;
    virtual ~PublicPropertySource() = default;
    PublicPropertySource(const PublicPropertySource&) = delete;
    PublicPropertySource& operator=(const PublicPropertySource&) = delete;

    // The value of the named property; tag is the name's entry in the name map. Absent for none.
    virtual LuaRef GetValue(const char* name, uint16_t tag, Kestro::Lua::lua_State* L) const = 0;

    bool Contains(const char* name) const { return m_names.Size() != 0 && m_names.Contains(name); }
    // The property's value for a reference table naming a known property, nil for an unknown
    // name; any other value (a __property that is no string included) comes back as it is.
    LuaRef ResolveValue(const LuaRef& value) const;
    const uint16_t* FindTag(const char* name) const { return m_names.Find(name); }
    template <typename F>
    void ForEachName(F f) const
    {
        for (auto& node : m_names)
            f(node.Key());
    }

protected:
    fHashMap<const char*, uint16_t> m_names;
};

// Resolution with no source in force: every value stands for itself.
inline LuaRef ResolvePropertyValue(const PublicPropertySource* sources, const LuaRef& value)
{
    return sources ? sources->ResolveValue(value) : value;
}
