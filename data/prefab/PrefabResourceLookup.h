// Resources found by name for prefab definitions, field compilers and the prefab builder. The
// data returned is valid only while its resource stays loaded.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"

struct ComponentSpec;

namespace Kestro::PrefabRes
{
struct Prefab;
struct CompiledPrefabNode;
}

class PrefabResourceLookup
{
public:
    // The name list of a loaded EnumNamer resource; null and "Resource not found." otherwise.
    virtual const void* FindEnumNamer(const fStringA& name, fStringA* error) = 0;
    // Null and "SpecDef %s not found." when the resource is not loaded.
    virtual const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) = 0;
    // Run-time compiled prefabs first, then Prefab resources; null and "Prefab %s not found.".
    virtual const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA& name, fStringA* error) = 0;
    // The script definition table of the named prefab's item; absent when the prefab is not found
    // (with FindPrefab's message) or its item has no table.
    virtual LuaRef GetPrefabTable(const fStringA& name, fStringA* error) = 0;

protected:
    ~PrefabResourceLookup() = default;
};
