// api.spatial: queries of the context world's spatial database (boxes, capsules, points, rays,
// spheres and other entities' shapes, filtered by the low 16 bits of a category mask) and the
// bounds it keeps per entity. Hits come back as a table of entity ids in the database's walk
// order. Without a world's database the methods return nothing. Game thread only.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/binding/LuaAPI.h"

class SpatialDatabase;

namespace Kestro::LuaScript::API
{
class Spatial : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Looks the "SpatialDatabase" manager up in the context's component set; null without one.
    void Initialise(ScriptContext* context) override;

    SpatialDatabase* Database() const { return m_database; }

    // The oriented box's axes from a quaternion (x, y, z, w) taken as it is, not normalised:
    // the images of the local axes for a unit quaternion.
    static fRotation BoxAxes(const fQuaternion& q);

private:
    SpatialDatabase* m_database = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Spatial, "Kestro::LuaScript::API::Spatial", nullptr);
