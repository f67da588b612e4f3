// The entity field type of the prefab manager's entity-aware value types: a field names another
// entity by path, resolved through the build table when the entity is built; an id is kept as it
// is. Paths that resolve to nothing store 0; writes never fail.
#pragma once

#include "data/spec/SpecField.h"
#include "kestro/src/core/entity/EntityID.h"

namespace Prefabs
{
class PrefabBuildTable;

class PrefabEntityValueType final : public SpecValueType
{
public:
    explicit PrefabEntityValueType(PrefabBuildTable* table) : m_table(table) {}

    SpecStorageLayout GetStorageLayout(const void* fieldData, uint32_t pointerSize) const override { return {8, 8}; }
    LuaRef MakeDefaultValue(const void* fieldData, Kestro::Lua::lua_State* L) const override;
    LuaRef ReadStoredValue(const void* address, const void* fieldData, Kestro::Lua::lua_State* L) const override;
    SpecValidation Validate(const LuaRef& value, const void* fieldData, const PublicPropertySource* sources,
                            fStringA& error) const override;
    void WriteValue(const LuaRef& value, const void* fieldData, const PublicPropertySource* sources, SpecBlobChunk& chunk,
                    SpecBlobBuilder& builder) const override;
    LuaRef Normalise(const LuaRef& value, const void* fieldData, const PublicPropertySource* sources) const override;

private:
    EntityID Resolve(const char* path) const;

    PrefabBuildTable* m_table;
};
} // namespace Prefabs
