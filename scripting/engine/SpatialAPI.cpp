// The spatial script class: each query method turns its arguments into one query record of the
// database, runs it and hands the hits over as a table, in the order the tree walk found them.
#include "scripting/engine/SpatialAPI.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/EngineScriptServices.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <cfloat>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using SpatialAPI = Kestro::LuaScript::API::Spatial;

namespace
{
// Lets scripts query the world's spatial database and draw or measure the shapes in it. Initialise
// looks the database up once and keeps the pointer; the methods reach it through Database() and
// return no values when it is null. A query method reads its arguments first, fills a query record
// and leaves the run and the result table to SpRunAndPush. Register ties the method and constant
// tables below to the class.
const char kSpatialLabel[] = "Spatial";

// Opens a method: it brings the names self and ctx into scope, which the code after it uses.
#define SPATIAL_METHOD(method) KESTRO_SCRIPT_METHOD(SpatialAPI, kSpatialLabel, method)

// The default for the argument is the zero vector, and w is set to 0 whatever was passed.
fVector4 SpVectorArgument(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector4(v.x, v.y, v.z, 0.0f);
}

// Only the low 16 bits are category bits.
uint16_t SpMaskArgument(const ArgumentContext& ctx, int i)
{
    // 0x12345 becomes 0x2345; the default is an empty mask, 0.
    return uint16_t(LuaScript::OptUInt32(ctx, i, 0) & 0xFFFFu);
}

// Runs the query and pushes t[1..n] = the hits' entity ids, in the order they came.
int SpRunAndPush(lua_State* L, const SpatialDatabase& database, SpatialQuery& query)
{
    database.Query(query);
    // A query without hits still returns a table, an empty one, so a script can tell it from a
    // missing database, where it gets nothing at all.
    const uint64_t count = query.hits.Count();
    lua_createtable(L, int(count), 0);
    for (uint64_t i = 0; i < count; ++i)
    {
        lua_pushinteger(L, lua_Integer(query.hits[i].entity));
        // Hits count from 0 and Lua arrays from 1. lua_rawseti pops the id, so the table is on top
        // again for the next round.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

int SpAABBQuery(lua_State* L)
{
    SPATIAL_METHOD("AABBQuery");
    // The corners go into the query as given; they are not sorted here if min exceeds max.
    const fVector4 min = SpVectorArgument(ctx, 1), max = SpVectorArgument(ctx, 2);
    const uint16_t mask = SpMaskArgument(ctx, 3);
    if (!self->Database())
        return 0;
    SpatialAABBQuery query(SpatialQuery_AABB, mask, min, max);
    return SpRunAndPush(L, *self->Database(), query);
}

int SpBoxQuery(lua_State* L)
{
    SPATIAL_METHOD("BoxQuery");
    const fVector4 halfExtents = SpVectorArgument(ctx, 1);
    const fTransformQ* transform = LuaScript::OptObject<fTransformQ>(ctx, 2);
    const uint16_t mask = SpMaskArgument(ctx, 3);
    // The transform has no default: without one the method returns no values, just as without a
    // database.
    if (!transform || !self->Database())
        return 0;
    const fVector4 centre(transform->position.X(), transform->position.Y(), transform->position.Z(), 0.0f);
    // Only the transform's orientation and position are used; the size comes from the half extents
    // alone.
    SpatialBoxQuery query(mask, SpatialAPI::BoxAxes(transform->orientation), centre, halfExtents);
    return SpRunAndPush(L, *self->Database(), query);
}

int SpCapsuleQuery(lua_State* L)
{
    SPATIAL_METHOD("CapsuleQuery");
    const fVector4 a = SpVectorArgument(ctx, 1), b = SpVectorArgument(ctx, 2);
    // A capsule takes two points and a radius, so its mask is the fourth argument and not the
    // third.
    const float radius = LuaScript::OptNumber(ctx, 3, 0.0f);
    const uint16_t mask = SpMaskArgument(ctx, 4);
    if (!self->Database())
        return 0;
    SpatialCapsuleQuery query(mask, a, b, radius);
    return SpRunAndPush(L, *self->Database(), query);
}

int SpOverlapQuery(lua_State* L)
{
    SPATIAL_METHOD("OverlapQuery");
    const EntityID entity = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    // Zero is also the default for the argument, so leaving the entity out raises this error too.
    // The check comes before the database test and applies even when there is no database.
    if (entity == 0)
        LuaScript::RaiseAt(L, "OverlapQuery: Null nEntityID (0) specified");
    const uint16_t mask = SpMaskArgument(ctx, 2);
    if (!self->Database())
        return 0;
    // An entity without an entry has no shape to overlap with: the database reports nothing.
    SpatialPointQuery query(SpatialQuery_Overlap, mask);
    // Shares the point query's record; the kind SpatialQuery_Overlap sets it apart, and the entity
    // is filled in place of the point.
    query.entity = entity;
    return SpRunAndPush(L, *self->Database(), query);
}

int SpPointQuery(lua_State* L)
{
    SPATIAL_METHOD("PointQuery");
    const fVector4 point = SpVectorArgument(ctx, 1);
    const uint16_t mask = SpMaskArgument(ctx, 2);
    if (!self->Database())
        return 0;
    SpatialPointQuery query(SpatialQuery_Point, mask);
    query.point = point;
    return SpRunAndPush(L, *self->Database(), query);
}

int SpRayQuery(lua_State* L)
{
    SPATIAL_METHOD("RayQuery");
    const fVector4 origin = SpVectorArgument(ctx, 1), direction = SpVectorArgument(ctx, 2);
    const uint16_t mask = SpMaskArgument(ctx, 3);
    if (!self->Database())
        return 0;
    // The ray travels in the box query's record, with origin and direction where AABBQuery puts
    // min and max. The direction is passed on without being normalised.
    SpatialAABBQuery query(SpatialQuery_Ray, mask, origin, direction);
    return SpRunAndPush(L, *self->Database(), query);
}

int SpSphereQuery(lua_State* L)
{
    SPATIAL_METHOD("SphereQuery");
    const fVector4 centre = SpVectorArgument(ctx, 1);
    const float radius = LuaScript::OptNumber(ctx, 2, 0.0f);
    const uint16_t mask = SpMaskArgument(ctx, 3);
    if (!self->Database())
        return 0;
    // The radius rides in the x component of the second vector: 2.5 is sent as (2.5, 0, 0, 0).
    SpatialAABBQuery query(SpatialQuery_Sphere, mask, centre, fVector4(radius, 0.0f, 0.0f, 0.0f));
    return SpRunAndPush(L, *self->Database(), query);
}

int SpGetShapeAABB(lua_State* L)
{
    SPATIAL_METHOD("GetShapeAABB");
    const EntityID entity = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    if (!self->Database())
        return 0;
    const fCollisionShape* shape = self->Database()->FindShape(entity);
    if (!shape)
    {
        // An entity without a shape gets an inside-out box, min at +FLT_MAX and max at -FLT_MAX.
        // Growing it with per-axis min and max by a real box gives exactly that box, and min > max
        // shows that it is empty.
        lua_pushvector3(L, FLT_MAX, FLT_MAX, FLT_MAX);
        lua_pushvector3(L, -FLT_MAX, -FLT_MAX, -FLT_MAX);
        return 2;
    }
    // The leaf's box is its shape's world bounds.
    const fAABB& box = shape->WorldBounds();
    lua_pushvector3(L, box.min.X(), box.min.Y(), box.min.Z());
    lua_pushvector3(L, box.max.X(), box.max.Y(), box.max.Z());
    return 2;
}

// Takes the entity id from the first argument. The colour is alpha, red, green, blue from the top
// byte down, so 0xFF0000FF is opaque blue and 0xFFFF0000 opaque red.
void SpDraw(SpatialAPI* self, const ArgumentContext& ctx, uint32_t argb)
{
    if (self->Database())
        self->Database()->DrawEntityShape(EntityID(LuaScript::OptInt64(ctx, 1, 0)), argb);
}

int SpDrawShape(lua_State* L)
{
    SPATIAL_METHOD("DrawShape");
    SpDraw(self, ctx, 0xFF0000FFu);
    return 0;
}

int SpDrawShapeRed(lua_State* L)
{
    SPATIAL_METHOD("DrawShapeRed");
    SpDraw(self, ctx, 0xFFFF0000u);
    return 0;
}

// The names scripts call. DrawAllAABB stays callable but is bound to a method that does nothing.
const LuaScript::MethodEntry kSpatialMethods[] = {
    {"AABBQuery", &SpAABBQuery},
    {"BoxQuery", &SpBoxQuery},
    {"CapsuleQuery", &SpCapsuleQuery},
    {"OverlapQuery", &SpOverlapQuery},
    {"PointQuery", &SpPointQuery},
    {"RayQuery", &SpRayQuery},
    {"SphereQuery", &SpSphereQuery},
    {"GetShapeAABB", &SpGetShapeAABB},
    {"DrawShape", &SpDrawShape},
    {"DrawShapeRed", &SpDrawShapeRed},
    {"DrawAllAABB", &LuaScript::NoOpMethod},
};

// The five shape numbers are written out here, while the Flag_ entries take the engine's own
// values and follow any change to them. Scripts combine flags into the mask argument, of which the
// queries keep the low 16 bits.
const LuaScript::IntegerConstant kSpatialConstants[] = {
    {"Box", 0},
    {"Capsule", 1},
    {"CompoundShape", 2},
    {"ConvexHull", 3},
    {"Sphere", 4},
    {"Flag_Path", Flag_Path},
    {"Flag_Scenery", Flag_Scenery},
    {"Flag_FlatRide", Flag_FlatRide},
    {"Flag_GuestDestination", Flag_GuestDestination},
    {"Flag_Track", Flag_Track},
    {"Flag_Obstruction", Flag_Obstruction},
    {"Flag_Tree", Flag_Tree},
    {"Flag_ParkBoundary", Flag_ParkBoundary},
    {"Flag_ElevatedPath", Flag_ElevatedPath},
    {"Flag_PreviewRemovedPath", Flag_PreviewRemovedPath},
};
} // namespace

namespace Kestro::LuaScript::API
{
void Spatial::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Spatial>(stateHandle->State());
}

void Spatial::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Spatial>(L, table, name);
}

void Spatial::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    const ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    // Stays null without a component set, without the manager, or when the manager is of another
    // type.
    m_database = managers ? dynamic_cast<SpatialDatabase*>(FindComponentManager_SpatialDatabase(*managers)) : nullptr;
}

// Each of the three vectors is the image of one local axis. For a quarter turn about z (x = y = 0,
// z = w = 0.7071) ww is 1, and the axes come out as (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
fRotation Spatial::BoxAxes(const fQuaternion& q)
{
    const float x = q.X(), y = q.Y(), z = q.Z(), w = q.W();
    // The diagonal uses 2w² + 2x² - 1, which equals the usual 1 - 2y² - 2z² only at unit length.
    // Other lengths distort the axes: an all-zero quaternion gives -1 on the diagonal.
    const float ww = 2.0f * w * w;
    return fRotation{fVector3(ww + 2.0f * x * x - 1.0f, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y, 0.0f),
                     fVector3(2.0f * x * y - 2.0f * w * z, ww + 2.0f * y * y - 1.0f, 2.0f * y * z + 2.0f * w * x, 0.0f),
                     fVector3(2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, ww + 2.0f * z * z - 1.0f, 0.0f)};
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<SpatialAPI>::Register(lua_State* L)
{
    // The class table has to exist before the methods and constants can be put into it.
    CreateClassTable<SpatialAPI>(L);
    SetMethods(L, kSpatialMethods);
    SetIntegerConstants(L, kSpatialConstants);
}
