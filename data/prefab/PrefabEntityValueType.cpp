// Entity fields resolved through the build table.
#include "data/prefab/PrefabEntityValueType.h"

#include "data/prefab/PrefabBuildTable.h"
#include "data/spec/SpecScriptValues.h"

#include <cstring>

using namespace Kestro::Lua;

namespace Prefabs
{
// Turns entity fields into 64-bit ids: text is looked up as a path in the build table, a number is
// taken as an id. The answer depends on what the table holds at that moment, so nodes have to be
// registered before values are written or normalised. An entity not found is an empty LuaRef on
// the script side and kNoEntity in a stored block.
EntityID PrefabEntityValueType::Resolve(const char* path) const
{
    if (!path || !*path || !m_table)
        return kNoEntity;
    return m_table->ResolvePath(path);
}

LuaRef PrefabEntityValueType::MakeDefaultValue(const void* fd, lua_State* L) const
{
    LuaRef out;
    const EntityID id = Resolve(static_cast<const EntityFieldData*>(fd)->defaultText);
    if (id != kNoEntity)
        LuaRef::FromInteger(out, L, int64_t(id));
    return out;
}

LuaRef PrefabEntityValueType::ReadStoredValue(const void* address, const void*, lua_State* L) const
{
    EntityID id;
    std::memcpy(&id, address, sizeof(id));
    LuaRef out;
    if (id != kNoEntity)
        LuaRef::FromInteger(out, L, int64_t(id));
    return out;
}

SpecValidation PrefabEntityValueType::Validate(const LuaRef& v, const void* fd, const PublicPropertySource*,
                                               fStringA& error) const
{
    // Checks the type only and never resolves the path, so text that names no entity is still
    // valid.
    if (SpecScript::IsAbsent(v))
    {
        if (static_cast<const EntityFieldData*>(fd)->mayBeMissing)
            return SpecValidation::Valid;
        error = "Non-optional property missing.";
        return SpecValidation::Missing;
    }
    if (v.Type() == LUA_TNUMBER || v.Type() == LUA_TSTRING)
        return SpecValidation::Valid;
    String::Printf(error, "Invalid type; expected %s, got %s.", "string or number", SpecScript::TypeName(v));
    return SpecValidation::Invalid;
}

void PrefabEntityValueType::WriteValue(const LuaRef& v, const void* fd, const PublicPropertySource*, SpecBlobChunk& chunk,
                                       SpecBlobBuilder&) const
{
    // Stays kNoEntity for a type that is neither number, text nor absent. The id is appended in
    // every case, so the field keeps its 8 bytes.
    EntityID id = kNoEntity;
    if (v.Type() == LUA_TNUMBER)
        id = EntityID(v.ToInteger());
    else if (v.Type() == LUA_TSTRING)
        id = Resolve(v.ToString());
    else if (SpecScript::IsAbsent(v))
        id = Resolve(static_cast<const EntityFieldData*>(fd)->defaultText);
    chunk.AppendU64(id);
}

LuaRef PrefabEntityValueType::Normalise(const LuaRef& v, const void*, const PublicPropertySource*) const
{
    // Numbers and absent values pass unchanged. A path that leads to entity 42 becomes the number
    // 42, one that leads nowhere an empty value.
    if (v.Type() != LUA_TSTRING)
        return v;
    LuaRef out;
    const EntityID id = Resolve(v.ToString());
    if (id != kNoEntity)
        LuaRef::FromInteger(out, v.State(), int64_t(id));
    return out;
}
} // namespace Prefabs
