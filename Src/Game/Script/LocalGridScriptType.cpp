// The methods of the local grid script type. Each reads its grid from the box in slot 1 (a value
// of another type raises); positions, cell sizes and angles read as zero when absent or of another
// type, and the grid and transform arguments of the snapping methods are required.
#include "Src/Game/Script/LocalGridScriptType.h"

#include "Src/Game/Script/PathScriptBinding.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"

using namespace Kestro::Lua;
using Game::PlacementLib::LocalGrid;
namespace M = Game::PlacementLib::Maths;
namespace ES = Game::LuaScript::API::EditorsScript;
namespace PB = Game::LuaScript::API::PathsScript;

namespace
{
const char kLocalGridLabel[] = "LocalGrid";

// Opens a method: declares `frame`, `ctx` and `self` as locals and expects the state to be named
// `L`, so it goes first and once in a function. Behind it, argument 1 of `ctx` is the first value
// after the grid. `self` points at the grid inside the box, so a setter's change shows through
// every script variable that holds the same box.
#define GRID_METHOD(method)                                                                        \
    ::LuaScript::CallFrame frame;                                                                  \
    ::LuaScript::ArgumentContext ctx;                                                              \
    LocalGrid* self = static_cast<LocalGrid*>(::LuaScript::EnterMethodOfType(                      \
        L, frame, ctx, kLocalGridLabel, method, &::LuaScript::ClassInfo<LocalGrid>::kName))

int PushGridVector(lua_State* L, const fVector4& v)
{
    lua_pushvector3(L, v[0], v[1], v[2]);
    return 1;
}

// The fourth lane is always stored as 0, as GridSetTransform does too: a script's (4, 0, 2)
// becomes (4, 0, 2, 0).
fVector4 GridVectorArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const fVector3 v = PB::PositionArgument(ctx, i);
    return fVector4(v[0], v[1], v[2], 0.0f);
}

// Both operands must hold grids: Lua may call this for a pair whose first operand is another type.
int GridEquals(lua_State* L)
{
    // GRID_METHOD would raise on a foreign first operand, so the types are tested by hand on raw
    // slots 1 and 2. A mismatched pair compares false instead of raising.
    const bool both = ::LuaScript::IsType<LocalGrid>(L, 1) && ::LuaScript::IsType<LocalGrid>(L, 2);
    const auto* a = both ? static_cast<const LocalGrid*>(::LuaScript::ToObjectPointer(L, 1)) : nullptr;
    const auto* b = both ? static_cast<const LocalGrid*>(::LuaScript::ToObjectPointer(L, 2)) : nullptr;
    lua_pushboolean(L, a && b && LocalGrid::Equals(*a, *b));
    return 1;
}

int GridCopy(lua_State* L)
{
    GRID_METHOD("Copy");
    // The new box has its own grid: setters called on the copy leave this one unchanged.
    ES::PushLocalGrid(L, *self);
    return 1;
}

int GridGetPosition(lua_State* L)
{
    GRID_METHOD("GetPosition");
    return PushGridVector(L, self->origin);
}

int GridGetYRotation(lua_State* L)
{
    GRID_METHOD("GetYRotation");
    lua_pushnumber(L, LocalGrid::GetYRotation(self->orientation));
    return 1;
}

// Carries orientation and origin but no cell size, so a transform read from one grid and set on
// another leaves the second grid's cell size as it was.
int GridGetTransform(lua_State* L)
{
    GRID_METHOD("GetTransform");
    ::LuaScript::PushTransformQ(L, fTransformQ{self->orientation, fVector3(self->origin.m)});
    return 1;
}

int GridGetCellSize(lua_State* L)
{
    GRID_METHOD("GetCellSize");
    return PushGridVector(L, self->cellSize);
}

int GridSetPosition(lua_State* L)
{
    GRID_METHOD("SetPosition");
    self->origin = GridVectorArgument(ctx, 1);
    return 0;
}

int GridSetYRotation(lua_State* L)
{
    GRID_METHOD("SetYRotation");
    self->SetYRotation(PB::NumberArgument(ctx, 1));
    return 0;
}

int GridSetTransform(lua_State* L)
{
    GRID_METHOD("SetTransform");
    // Fetched before either field is written, so a call refused for its argument leaves the grid
    // unchanged.
    const fTransformQ* t = ES::RequireTransform(ctx, 1);
    self->orientation = t->orientation;
    self->origin = fVector4(t->position[0], t->position[1], t->position[2], 0.0f);
    return 0;
}

int GridSetCellSize(lua_State* L)
{
    GRID_METHOD("SetCellSize");
    self->cellSize = GridVectorArgument(ctx, 1);
    return 0;
}

int GridGetCommonCellSize(lua_State* L)
{
    GRID_METHOD("GetCommonCellSize");
    // Takes either another grid, of which only the cell size counts, or a plain vector of sizes.
    // The grid is tried first; anything else falls through to the vector reader.
    const LocalGrid* other = ::LuaScript::OptObject<LocalGrid>(ctx, 1);
    const fVector3 size = other ? fVector3(other->cellSize.m) : PB::PositionArgument(ctx, 1);
    const fVector3 common = self->GetCommonCellSize(size);
    lua_pushvector3(L, common[0], common[1], common[2]);
    return 1;
}

int GridAlignWith(lua_State* L)
{
    GRID_METHOD("AlignWith");
    // Copied by value because a script may pass the grid to itself: a pointer would then alias the
    // grid that AlignWith is changing.
    const LocalGrid other = *ES::RequireLocalGrid(ctx, 1);
    self->AlignWith(other);
    return 0;
}

int GridAngleBetween(lua_State* L)
{
    GRID_METHOD("AngleBetween");
    const LocalGrid* other = ES::RequireLocalGrid(ctx, 1);
    const float d = LocalGrid::GetYRotation(self->orientation) - LocalGrid::GetYRotation(other->orientation);
    // Takes whole quarter turns out of the difference, as a lattice turned by one lines up with
    // itself again, and leaves the signed remainder, at most half a quarter turn either way. A
    // difference of 1.2 quarter turns gives 0.2, and one of -0.9 gives 0.1.
    lua_pushnumber(L, d - M::Nearest(d / M::kQuarterTurn) * M::kQuarterTurn);
    return 1;
}

// Works out a transform and hands it back as a new value; the transform passed in is only read, so
// the script has to apply the result itself.
int GridGetTransformForRealign(lua_State* L)
{
    GRID_METHOD("GetTransformForRealign");
    const LocalGrid* other = ES::RequireLocalGrid(ctx, 1);
    const fTransformQ* t = ES::RequireTransform(ctx, 2);
    ::LuaScript::PushTransformQ(L, self->GetTransformForRealign(*other, *t));
    return 1;
}

int GridPositionObjectUsingCorners(lua_State* L)
{
    GRID_METHOD("PositionObjectUsingCorners");
    const fVector3 size = PB::PositionArgument(ctx, 1);
    const fTransformQ* t = ES::RequireTransform(ctx, 2);
    ::LuaScript::PushTransformQ(L, self->PositionObjectUsingCorners(size, *t));
    return 1;
}

// Reads its arguments and draws nothing: the game has no line renderer for it.
int GridDebugDraw(lua_State* L)
{
    GRID_METHOD("DebugDraw");
    float size[2] = {0.0f, 0.0f};
    const int index = ::LuaScript::ArgumentIndex(ctx, 1);
    // Both components are cleared together, so a failed read never passes on a half-filled size.
    if (index && !lua_tovector2(L, index, size))
        size[0] = size[1] = 0.0f;
    self->DebugDraw(size[0], size[1]);
    return 0;
}

// The names scripts call. `__eq` sits in the same list because the `==` metamethod is installed
// like the other methods; a new method can't be reached until it has an entry here.
const ::LuaScript::MethodEntry kLocalGridMethods[] = {
    {"__eq", &GridEquals},
    {"Copy", &GridCopy},
    {"GetPosition", &GridGetPosition},
    {"GetYRotation", &GridGetYRotation},
    {"GetTransform", &GridGetTransform},
    {"GetCellSize", &GridGetCellSize},
    {"SetPosition", &GridSetPosition},
    {"SetYRotation", &GridSetYRotation},
    {"SetTransform", &GridSetTransform},
    {"SetCellSize", &GridSetCellSize},
    {"GetCommonCellSize", &GridGetCommonCellSize},
    {"AlignWith", &GridAlignWith},
    {"AngleBetween", &GridAngleBetween},
    {"GetTransformForRealign", &GridGetTransformForRealign},
    {"PositionObjectUsingCorners", &GridPositionObjectUsingCorners},
    {"DebugDraw", &GridDebugDraw},
};
} // namespace

void LuaScript::ClassInfo<LocalGrid>::Register(lua_State* L)
{
    CreateClassTable<LocalGrid>(L);
    SetMethods(L, kLocalGridMethods);
}
