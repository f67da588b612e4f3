// The path edit operations script class.
#include "Src/Game/Script/PathEditOperationsAPI.h"

#include "Src/Game/Paths/PathEditGeometry.h"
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

const ::LuaScript::MethodEntry kPathEditOperationsMethods[] = {
    {"AngleSnapDirection", &EditAngleSnapDirection},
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
