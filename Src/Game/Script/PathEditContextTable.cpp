// Reading and writing the path tools' context table. The order of the calls on the table's value
// objects is the tools' contract (their setters may depend on each other, the width's range
// before its value), so it is kept exactly.
#include "Src/Game/Script/PathEditContextTable.h"

#include "Src/Game/Paths/PathEditRecords.h"
#include "Src/Game/Paths/PathSystem.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using Game::PathsLib::PathEditContext;
using Game::PathsLib::PathType;

namespace
{
// The truth of table[key] in the script language's sense.
bool ContextTruth(lua_State* L, int table, const char* key)
{
    // Only nil and false count as false in Lua, so a missing key gives false while the number 0
    // gives true.
    lua_getfield(L, table, key);
    const bool truth = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return truth;
}

// table[key] == true exactly.
bool ContextIsTrue(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    // The type test makes this stricter than ContextTruth: a field holding 1 is true there and
    // false here.
    const bool v = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
}

// A name field: a string, or a number as its text; missing, empty or another kind gives none.
SymbolHandle ContextName(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    // The handle is built before the pop because text points into a Lua string that may be
    // collected once it is off the stack. For a number, lua_tostring converts the stack copy, so
    // 12 reads as "12" while the table keeps its number.
    SymbolHandle h = text && *text ? SymbolHandle(text) : SymbolHandle();
    lua_pop(L, 1);
    return h;
}

// Calls object:method() for the value object table[key] and leaves its first result on the top.
void ContextCallGetter(lua_State* L, int object, const char* method)
{
    // The object index must be absolute. After this push, -1 would name the method and no longer
    // the object. One result is requested, so a getter that returns nothing still leaves a nil to
    // pop.
    lua_getfield(L, object, method);
    lua_pushvalue(L, object);
    lua_call(L, 1, 1);
}

// A getter's number; a result that is no number stores 0.
float ContextNumber(lua_State* L, int object, const char* method)
{
    ContextCallGetter(L, object, method);
    // The type is tested because lua_tonumber would also convert text: a getter returning the
    // string "2.5" stores 0 here, not 2.5.
    const float v = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return v;
}

// Pushes table[key] and returns its absolute index.
int ContextObject(lua_State* L, int table, const char* key)
{
    // The value stays on the stack for the calls that follow; the caller drops it with lua_settop.
    // A missing key pushes nil, and the next field lookup on it raises.
    lua_getfield(L, table, key);
    return lua_gettop(L);
}

void ContextCallSetter(lua_State* L, int object, const char* method, float a)
{
    // As with the getter, the index must be absolute. The object goes in as self before the
    // number, and no result is kept, so the stack ends as it began.
    lua_getfield(L, object, method);
    lua_pushvalue(L, object);
    lua_pushnumber(L, a);
    lua_call(L, 2, 0);
}

void ContextSetBool(lua_State* L, int table, const char* key, bool v)
{
    lua_pushboolean(L, v);
    lua_setfield(L, table, key);
}

void ContextSetName(lua_State* L, int table, const char* key, const SymbolHandle& name)
{
    // A null name still writes a string. Storing nil would remove the key from the table instead.
    const char* text = name.IsNull() ? nullptr : name.GetText();
    lua_pushstring(L, text ? text : "");
    lua_setfield(L, table, key);
}
} // namespace

namespace Game::LuaScript::API
{
PathType PathEditContextTable::ReadPathType(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return PathType();
    // Both flags need a real true; any other value, a missing key included, leaves them off.
    const bool queue = ContextIsTrue(L, index, "bQueue");
    const bool inherit = ContextIsTrue(L, index, "bCanInheritMaterial");
    SymbolHandle type = ContextName(L, index, "sTypeName");
    SymbolHandle material = ContextName(L, index, "sMaterialName");
    SymbolHandle ground = ContextName(L, index, "sGroundExtrusionName");
    SymbolHandle elevated = ContextName(L, index, "sElevatedExtrusionName");
    SymbolHandle support = ContextName(L, index, "sPathSupportName");
    // The five names share one type, so a swapped pair would still compile. The order is type,
    // material, ground, elevated, support.
    return PathType(queue, inherit, std::move(type), std::move(material), std::move(ground), std::move(elevated),
                    std::move(support));
}

void PathEditContextTable::Read(lua_State* L, int index, PathEditContext& record)
{
    // The height every block below returns to. It lets a block leave its value object and results
    // on the stack and drop them in one call, however many there are.
    const int top = lua_gettop(L);
    ContextCallGetter(L, index, "GetPartInfo");
    // The table that GetPartInfo returned is on the top, and lua_gettop turns that into the
    // absolute index ReadPathType needs.
    record.pathType = ReadPathType(L, lua_gettop(L));
    lua_settop(L, top);

    const int length = ContextObject(L, index, "nLength");
    // The fixed flag is a plain field of the value object, while its number has to come through
    // GetValue.
    record.bLengthFixed = ContextTruth(L, length, "bFixed");
    record.nLength = fVector1(ContextNumber(L, length, "GetValue"));
    lua_settop(L, top);

    const int steps = ContextObject(L, index, "nSteps");
    ContextCallGetter(L, steps, "GetValue");
    int isInteger = 0;
    const lua_Integer n = lua_tointegerx(L, -1, &isInteger);
    // A result that does not convert to an integer gives 0. Otherwise the low 32 bits are kept:
    // 4294967299 becomes 3, and -1 stays -1.
    record.nSteps = int32_t(uint32_t(isInteger ? uint64_t(n) : 0));
    lua_settop(L, top);

    const int slope = ContextObject(L, index, "nSlope");
    record.nSlope = fVector1(ContextNumber(L, slope, "GetValue"));
    lua_settop(L, top);

    const int width = ContextObject(L, index, "nWidth");
    record.nWidthMin = fVector1(ContextNumber(L, width, "GetMin"));
    record.nWidthMax = fVector1(ContextNumber(L, width, "GetMax"));
    record.nWidth = fVector1(ContextNumber(L, width, "GetValue"));
    lua_settop(L, top);

    const int snap = ContextObject(L, index, "nAngleSnap");
    record.nAngleSnap = fVector1(ContextNumber(L, snap, "GetValue"));
    lua_settop(L, top);

    // These five are plain fields of the context table, not value objects. A missing one
    // overwrites the record's default with false.
    record.bAngleSnapEnabled = ContextTruth(L, index, "bAngleSnapEnabled");
    record.bRelativeSnap = ContextTruth(L, index, "bRelativeSnap");
    record.bKeepCurve = ContextTruth(L, index, "bKeepCurve");
    record.bFollowCam = ContextTruth(L, index, "bFollowCam");
    record.bFollowRot = ContextTruth(L, index, "bFollowRot");
}

void PathEditContextTable::ReadArgument(const ::LuaScript::ArgumentContext& ctx, int i, PathEditContext& record)
{
    const LuaRef table = ::LuaScript::OptTable(ctx, i);
    table.Push(ctx.state);
    Read(ctx.state, lua_gettop(ctx.state), record);
    lua_pop(ctx.state, 1);
}

void PathEditContextTable::Write(lua_State* L, int index, const PathsLib::PathSystem& system, bool queue)
{
    const PathEditContext& record = queue ? system.QueueContext() : system.PathContext();
    const int top = lua_gettop(L);

    const int length = ContextObject(L, index, "nLength");
    ContextSetBool(L, index, "bFixed", record.bLengthFixed);
    ContextCallSetter(L, length, "SetValue", record.nLength.X());
    lua_settop(L, top);

    // The steps go out as an integer: the tools' step control counts.
    const int steps = ContextObject(L, index, "nSteps");
    lua_getfield(L, steps, "SetValue");
    lua_pushvalue(L, steps);
    // The count goes out through uint32_t, so -1 is written as 4294967295; Read keeps the low 32
    // bits and gets -1 back.
    lua_pushinteger(L, lua_Integer(uint32_t(record.nSteps)));
    lua_call(L, 2, 0);
    lua_settop(L, top);

    const int slope = ContextObject(L, index, "nSlope");
    ContextCallSetter(L, slope, "SetValue", record.nSlope.X());
    lua_settop(L, top);

    const int width = ContextObject(L, index, "nWidth");
    // Called by hand because it takes two numbers, one more than ContextCallSetter passes. The 3
    // in lua_call counts the object itself as well.
    lua_getfield(L, width, "ChangeRange");
    lua_pushvalue(L, width);
    lua_pushnumber(L, record.nWidthMin.X());
    lua_pushnumber(L, record.nWidthMax.X());
    lua_call(L, 3, 0);
    ContextCallSetter(L, width, "SetValue", record.nWidth.X());
    lua_settop(L, top);

    const int snap = ContextObject(L, index, "nAngleSnap");
    ContextCallSetter(L, snap, "SetValue", record.nAngleSnap.X());
    lua_settop(L, top);

    ContextSetBool(L, index, "bAngleSnapEnabled", record.bAngleSnapEnabled);
    ContextSetBool(L, index, "bRelativeSnap", record.bRelativeSnap);
    ContextSetBool(L, index, "bKeepCurve", record.bKeepCurve);
    ContextSetBool(L, index, "bFollowCam", record.bFollowCam);
    ContextSetBool(L, index, "bFollowRot", record.bFollowRot);
    // Taken from the parameter, not from the record, so the table says which of the two contexts
    // it was filled from.
    ContextSetBool(L, index, "bQueue", queue);

    // Some keys written here differ from those ReadPathType takes from GetPartInfo's result:
    // sPathTypeName here is sTypeName there. The two sets of names cannot be shared.
    const int info = ContextObject(L, index, "tPathPartInfo");
    const PathType& type = record.pathType;
    ContextSetName(L, info, "sPathTypeName", type.sTypeName);
    ContextSetName(L, info, "sGroundedExtrusionName", type.sGroundExtrusionName);
    ContextSetName(L, info, "sElevatedExtrusionName", type.sElevatedExtrusionName);
    ContextSetName(L, info, "sPathMaterialName", type.sMaterialName);
    ContextSetName(L, info, "sPathSupportName", type.sPathSupportName);
    ContextSetBool(L, info, "bCanInheritMaterial", type.bCanInheritMaterial);
    lua_settop(L, top);
}
} // namespace Game::LuaScript::API
