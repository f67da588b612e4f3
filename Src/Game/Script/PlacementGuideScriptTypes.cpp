// The methods of the draw scope and line drawer script types. Each reads its guide from the box in
// slot 1 (a value of another type raises); positions and numbers read as zero when absent or of
// another type, and the grid and transform arguments are required. Nothing is sent until a start
// or an update: the setters only store.
#include "Src/Game/Script/PlacementGuideScriptTypes.h"

#include "Src/Game/Placement/PlacementGuides.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using Game::PlacementLib::LocalGridDrawScope;
using Game::PlacementLib::VerticalLineDrawer;
namespace ES = Game::LuaScript::API::EditorsScript;
namespace PB = Game::LuaScript::API::PathsScript;

namespace
{
// Short labels for the method entry, kept apart from the full type names in ClassInfo::kName,
// which are what the box in slot 1 is checked against.
const char kDrawScopeLabel[] = "LocalGridDrawScope";
const char kLineDrawerLabel[] = "VerticalLineDrawer";

// Opens each method: frame and ctx become locals of the method, and self is the guide in the box,
// not an API object as in the api.placement methods. Argument numbers count after the box, so in
// scope:SetGroundLevel(2.5) the number 2.5 is argument 1.
#define GUIDE_METHOD(T, label, method)                                                                          \
    ::LuaScript::CallFrame frame;                                                                               \
    ::LuaScript::ArgumentContext ctx;                                                                           \
    T* self = static_cast<T*>(::LuaScript::EnterMethodOfType(L, frame, ctx, label, method, &::LuaScript::ClassInfo<T>::kName))
#define SCOPE_METHOD(method) GUIDE_METHOD(LocalGridDrawScope, kDrawScopeLabel, method)
#define LINE_METHOD(method) GUIDE_METHOD(VerticalLineDrawer, kLineDrawerLabel, method)

int ScopeStartDrawing(lua_State* L)
{
    SCOPE_METHOD("StartDrawing");
    self->StartDrawing();
    return 0;
}

int ScopeStopDrawing(lua_State* L)
{
    SCOPE_METHOD("StopDrawing");
    self->StopDrawing();
    return 0;
}

// Called after the setters to bring a drawing in line with the stored grid, region and level;
// several setters can be followed by a single update.
int ScopeUpdateDrawing(lua_State* L)
{
    SCOPE_METHOD("UpdateDrawing");
    self->UpdateDrawing();
    return 0;
}

int ScopeSetLocalGrid(lua_State* L)
{
    SCOPE_METHOD("SetLocalGrid");
    // The helper's result is dereferenced directly, which relies on it raising when the grid is
    // missing and not returning null.
    self->SetLocalGrid(*ES::RequireLocalGrid(ctx, 1));
    return 0;
}

int ScopeSetRegion(lua_State* L)
{
    SCOPE_METHOD("SetRegion");
    // The size is optional and starts at zero; the transform in argument 2 is not optional, so a
    // script that wants the default size still has to fill the first place.
    float size[2] = {0.0f, 0.0f};
    const int index = ::LuaScript::ArgumentIndex(ctx, 1);
    // Index 0 means the argument is absent. When the value is no vector, both numbers are set back
    // to zero, so the region cannot end up with one half of a failed conversion.
    if (index && !lua_tovector2(L, index, size))
        size[0] = size[1] = 0.0f;
    self->SetRegion(*ES::RequireTransform(ctx, 2), size[0], size[1]);
    return 0;
}

int ScopeSetGroundLevel(lua_State* L)
{
    SCOPE_METHOD("SetGroundLevel");
    self->SetGroundLevel(PB::NumberArgument(ctx, 1));
    return 0;
}

int ScopeIsDrawing(lua_State* L)
{
    SCOPE_METHOD("IsDrawing");
    lua_pushboolean(L, self->IsDrawing());
    return 1;
}

int ScopeGetLocalGrid(lua_State* L)
{
    SCOPE_METHOD("GetLocalGrid");
    ES::PushLocalGrid(L, self->localGrid);
    return 1;
}

int ScopeGetRegion(lua_State* L)
{
    SCOPE_METHOD("GetRegion");
    // Two results, size first and transform second, in the order SetRegion takes them. They are
    // the stored values, which may be newer than what was last drawn.
    lua_pushvector2(L, self->regionSize[0], self->regionSize[1]);
    ::LuaScript::PushTransformQ(L, self->region);
    return 2;
}

int ScopeGetGroundLevel(lua_State* L)
{
    SCOPE_METHOD("GetGroundLevel");
    lua_pushnumber(L, self->groundLevel);
    return 1;
}

// Takes its geometry with the start, where the grid scope has a start without arguments and
// separate setters.
int LineStartDrawing(lua_State* L)
{
    LINE_METHOD("StartDrawing");
    // The arguments are read even when the drawer already draws (the start then does nothing).
    const fVector3 top = PB::PositionArgument(ctx, 1);
    // Both numbers fall back to zero, so a call with a position alone starts a line of height 0.
    const float height = PB::NumberArgument(ctx, 2);
    const float parameter = PB::NumberArgument(ctx, 3);
    self->StartDrawing(top, height, parameter);
    return 0;
}

int LineStopDrawing(lua_State* L)
{
    LINE_METHOD("StopDrawing");
    self->StopDrawing();
    return 0;
}

int LineUpdateDrawing(lua_State* L)
{
    LINE_METHOD("UpdateDrawing");
    self->UpdateDrawing();
    return 0;
}

int LineSetTopPositionAndHeight(lua_State* L)
{
    LINE_METHOD("SetTopPositionAndHeight");
    // Position and height change together: leaving out the height stores 0 and does not keep the
    // old one. The third number given to StartDrawing cannot be changed here.
    self->SetTopPositionAndHeight(PB::PositionArgument(ctx, 1), PB::NumberArgument(ctx, 2));
    return 0;
}

// Scripts reach the scope through these names; the getters read back what the setters stored,
// whether or not the scope is drawing.
const ::LuaScript::MethodEntry kDrawScopeMethods[] = {
    {"StartDrawing", &ScopeStartDrawing},   {"StopDrawing", &ScopeStopDrawing},
    {"UpdateDrawing", &ScopeUpdateDrawing}, {"SetLocalGrid", &ScopeSetLocalGrid},
    {"SetRegion", &ScopeSetRegion},         {"SetGroundLevel", &ScopeSetGroundLevel},
    {"IsDrawing", &ScopeIsDrawing},         {"GetLocalGrid", &ScopeGetLocalGrid},
    {"GetRegion", &ScopeGetRegion},         {"GetGroundLevel", &ScopeGetGroundLevel},
};

const ::LuaScript::MethodEntry kLineDrawerMethods[] = {
    {"StartDrawing", &LineStartDrawing},
    {"StopDrawing", &LineStopDrawing},
    {"UpdateDrawing", &LineUpdateDrawing},
    {"SetTopPositionAndHeight", &LineSetTopPositionAndHeight},
};
} // namespace

namespace Game::LuaScript::API::EditorsScript
{
// Drops the box's reference. If it was the last, a scope still drawing takes its drawing away, but
// the moment depends on the garbage collector; a script that wants it gone now calls StopDrawing.
int CollectDrawScope(lua_State* L)
{
    if (auto* scope = static_cast<LocalGridDrawScope*>(::LuaScript::ToObjectPointer(L, 1)))
        scope->Release();
    return 0;
}

// The line drawer's counterpart: a script must keep its box for as long as the line should stay,
// since losing the last reference ends the drawing.
int CollectLineDrawer(lua_State* L)
{
    if (auto* drawer = static_cast<VerticalLineDrawer*>(::LuaScript::ToObjectPointer(L, 1)))
        drawer->Release();
    return 0;
}
} // namespace Game::LuaScript::API::EditorsScript

// The table made by CreateClassTable is on top of the stack, where SetMethods fills it.
// Placement::RegisterModule preloads both guide types.
void LuaScript::ClassInfo<LocalGridDrawScope>::Register(lua_State* L)
{
    CreateClassTable<LocalGridDrawScope>(L);
    SetMethods(L, kDrawScopeMethods);
}

void LuaScript::ClassInfo<VerticalLineDrawer>::Register(lua_State* L)
{
    CreateClassTable<VerticalLineDrawer>(L);
    SetMethods(L, kLineDrawerMethods);
}
