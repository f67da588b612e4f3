// The path edit operations script class.
#include "Src/Game/Script/PathEditOperationsAPI.h"

#include "Src/Game/Script/PathsAPI.h"

#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathJoins.h"
#include "Src/Game/Paths/PathPlatformJoins.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using PathEditOperationsAPI = Game::LuaScript::API::PathEditOperations;

namespace
{
const char kPathEditOperationsClass[] = "PathEditOperationsAPI";

fVector3 EditVectorArgument(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

// Missing arguments are a zero direction, a zero step, false and a zero reference.
int EditAngleSnapDirection(lua_State* L)
{
    CallFrame frame;
    ArgumentContext ctx;
    LuaScript::EnterMethodOf<PathEditOperationsAPI>(L, frame, ctx, kPathEditOperationsClass, "AngleSnapDirection");
    const int stepIndex = LuaScript::ArgumentIndex(ctx, 2), flagIndex = LuaScript::ArgumentIndex(ctx, 3);
    const float step = stepIndex && lua_type(L, stepIndex) == LUA_TNUMBER ? float(lua_tonumber(L, stepIndex)) : 0.0f;
    const bool relative = flagIndex && lua_type(L, flagIndex) == LUA_TBOOLEAN && lua_toboolean(L, flagIndex);
    const fVector3 v = Game::PathsLib::PathEdit::AngleSnapDirection(EditVectorArgument(ctx, 1), step, relative,
                                                                    EditVectorArgument(ctx, 4));
    lua_pushvector3(L, v.X(), v.Y(), v.Z());
    return 1;
}

using Game::PathsLib::IPathPart;
using Game::PathsLib::PathChangeList;
using Game::PathsLib::PathChangeListRef;
using Game::PathsLib::PathEditContext;
using Game::PathsLib::PathEditResult;
using Game::PathsLib::PathJoinInfo;
using Game::PathsLib::PathPartRef;

// An end index by the path methods' integer rule; a negative end reads as an index no part has
// (a missing end).
uint64_t EditEndArgument(const ArgumentContext& ctx, int i)
{
    return uint64_t(Game::LuaScript::API::PathsScript::IntegerArgument(ctx, i));
}

constexpr auto EditPushPart = &Game::LuaScript::API::PathsScript::PushPart;

void EditSetPart(lua_State* L, const char* key, IPathPart* part)
{
    EditPushPart(L, part);
    lua_setfield(L, -2, key);
}

void EditSetVector(lua_State* L, const char* key, const fVector3& v)
{
    lua_pushvector3(L, v.X(), v.Y(), v.Z());
    lua_setfield(L, -2, key);
}

void EditSetInteger(lua_State* L, const char* key, int64_t v)
{
    lua_pushinteger(L, lua_Integer(v));
    lua_setfield(L, -2, key);
}

// The edit result table: success, the output list (the argument's when the edit made none), the
// selection and highlight fields, the reset-slope flag.
void EditPushResult(lua_State* L, bool success, const PathEditResult& r, PathChangeList* argument)
{
    lua_createtable(L, 0, 8);
    lua_pushboolean(L, success);
    lua_setfield(L, -2, "bSuccess");
    PathChangeList* out = r.outputChangeList ? r.outputChangeList.Get() : argument;
    if (out)
        LuaScript::PushObject(L, out);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "outputChangelist");
    if (r.selectedByEnd)
    {
        EditSetPart(L, "selectedPart", r.selectedPart.Get());
        EditSetInteger(L, "selectedEnd", r.selectedEnd);
    }
    else if (r.selectedByPosition)
    {
        EditSetPart(L, "selectedPart", r.selectedPart.Get());
        EditSetVector(L, "selectedPos", r.selectedPosition);
        EditSetVector(L, "selectedCurrentDir", r.selectedCurrentDirection);
    }
    if (r.highlightByEnd)
    {
        EditSetPart(L, "highlightPart", r.highlightPart.Get());
        EditSetInteger(L, "highlightEnd", r.highlightEnd);
    }
    else if (r.highlightByPosition)
    {
        EditSetPart(L, "highlightPart", r.highlightPart.Get());
        EditSetVector(L, "highlightPos", r.highlightPosition);
        EditSetVector(L, "highlightDir", r.highlightDirection);
    }
    lua_pushboolean(L, r.bResetSlope);
    lua_setfield(L, -2, "bResetSlope");
}

void EditSetJoinInfo(lua_State* L, const PathJoinInfo& info)
{
    EditSetPart(L, "joinIntoPart", info.joinIntoPart.Get());
    EditSetPart(L, "joinFromPart", info.joinFromPart.Get());
    EditSetInteger(L, "joinIntoEnd", int64_t(info.joinIntoEnd));
    EditSetInteger(L, "joinFromEnd", int64_t(info.joinFromEnd));
}

bool EditIsJoinPart(const PathPartRef& part)
{
    return part && part->PartType() == Game::PathsLib::PathPartType_JoinPart;
}

#define EDIT_METHOD(method)                                                                        \
    CallFrame frame;                                                                               \
    ArgumentContext ctx;                                                                           \
    LuaScript::EnterMethodOf<PathEditOperationsAPI>(L, frame, ctx, kPathEditOperationsClass, method); \
    const PathChangeListRef list(LuaScript::OptObject<PathChangeList>(ctx, 1))

// Join parts are refused before the editor is called; so is a call without a list.
int EditDeletePart(lua_State* L)
{
    EDIT_METHOD("DeletePart");
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    PathEditResult r;
    std::vector<PathPartRef> affected;
    const bool ok = list && list->System() && !EditIsJoinPart(part) &&
                    Game::PathsLib::PathEdit::DeletePart(PathEditContext(list), r, part, &affected);
    EditPushResult(L, ok, r, list.Get());
    lua_createtable(L, int(affected.size()), 0);
    for (size_t i = 0; i < affected.size(); ++i)
    {
        EditPushPart(L, affected[i].Get());
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    lua_setfield(L, -2, "tAffectedNewEndParts");
    return 1;
}

int EditRemoveEndFromJunction(lua_State* L)
{
    EDIT_METHOD("RemoveEndFromJunction");
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    PathEditResult r;
    const bool ok = list && list->System() && !EditIsJoinPart(part) &&
                    Game::PathsLib::PathEdit::RemoveEndFromJunction(PathEditContext(list), r, part,
                                                                    EditEndArgument(ctx, 3), nullptr);
    EditPushResult(L, ok, r, list.Get());
    return 1;
}

int EditJoinCloseNewJunctionsTogether(lua_State* L)
{
    EDIT_METHOD("JoinCloseNewJunctionsTogether");
    const PathPartRef a(LuaScript::OptObject<IPathPart>(ctx, 2));
    const PathPartRef b(LuaScript::OptObject<IPathPart>(ctx, 4));
    PathEditResult r;
    PathJoinInfo info;
    const bool ok = list && list->System() &&
                    Game::PathsLib::PathEdit::JoinCloseNewJunctionsTogether(
                        PathEditContext(list), r, a, EditEndArgument(ctx, 3), b, EditEndArgument(ctx, 5), info);
    EditPushResult(L, ok, r, list.Get());
    EditSetJoinInfo(L, info);
    return 1;
}

int EditTryToRemoveRidePlatformJoin(lua_State* L)
{
    EDIT_METHOD("TryToRemoveRidePlatformJoin");
    const PathPartRef platform(LuaScript::OptObject<IPathPart>(ctx, 2));
    PathEditResult r;
    PathPartRef after;
    const bool ok = list && list->System() &&
                    Game::PathsLib::PathEdit::TryToRemoveRidePlatformJoin(PathEditContext(list), r, platform,
                                                                          EditEndArgument(ctx, 3), after);
    EditPushResult(L, ok, r, list.Get());
    EditSetPart(L, "newPlatformPart", after.Get());
    return 1;
}

const ::LuaScript::MethodEntry kPathEditOperationsMethods[] = {
    {"AngleSnapDirection", &EditAngleSnapDirection},
    {"DeletePart", &EditDeletePart},
    {"RemoveEndFromJunction", &EditRemoveEndFromJunction},
    {"JoinCloseNewJunctionsTogether", &EditJoinCloseNewJunctionsTogether},
    {"TryToRemoveRidePlatformJoin", &EditTryToRemoveRidePlatformJoin},
};
} // namespace

namespace Game::LuaScript::API
{
void PathEditOperations::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<PathEditOperations>(stateHandle->State());
}

void PathEditOperations::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<PathEditOperations>(L, table, name);
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<PathEditOperationsAPI>::Register(lua_State* L)
{
    CreateClassTable<PathEditOperationsAPI>(L);
    SetMethods(L, kPathEditOperationsMethods);
}
