// The methods of the path part script type. Each reads its part from the box in slot 1 (a value
// of another type raises) and only reads it: scripts never change a part through this type.
#include "Src/Game/Script/PathPartScriptType.h"

#include "Src/Game/Paths/IPathPart.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using Game::PathsLib::IPathPart;
using Game::PathsLib::PathPartRef;
namespace PartBinding = Game::LuaScript::API::PathsScript;

namespace
{
const char kPathPartLabel[] = "IPathPart";

// Opens a method: it declares frame, ctx and part in the calling function and reads that
// function's L, so it has to come before any use of them and can stand only once in a scope.
#define PATH_PART_METHOD(method)                                                                           \
    ::LuaScript::CallFrame frame;                                                                          \
    ::LuaScript::ArgumentContext ctx;                                                                      \
    IPathPart* part = static_cast<IPathPart*>(::LuaScript::EnterMethodOfType(                             \
        L, frame, ctx, kPathPartLabel, method, &::LuaScript::ClassInfo<IPathPart>::kName))

// End indices pass between script and engine unchanged, without a 1-based shift. A missing
// argument means end 0, and -1 turns into the largest unsigned value, so callers check the index
// with IsValidEnd before using it.
uint64_t PartEndArgument(const ::LuaScript::ArgumentContext& ctx)
{
    return uint64_t(PartBinding::IntegerArgument(ctx, 1));
}

int PartIsQueue(lua_State* L)
{
    PATH_PART_METHOD("IsQueue");
    // A part without a path type answers false.
    const Game::PathsLib::PathType* type = part->GetPathType();
    lua_pushboolean(L, type && type->bQueue);
    return 1;
}

int PartIsGrounded(lua_State* L)
{
    PATH_PART_METHOD("IsGrounded");
    lua_pushboolean(L, part->IsGrounded());
    return 1;
}

int PartCentre(lua_State* L)
{
    PATH_PART_METHOD("Centre");
    PartBinding::PushVector(L, part->Centre());
    return 1;
}

int PartCentreWidth(lua_State* L)
{
    PATH_PART_METHOD("CentreWidth");
    // The width is handed over as one number, the X component of the stored value.
    lua_pushnumber(L, part->CentreWidth()->X());
    return 1;
}

int PartNumEnds(lua_State* L)
{
    PATH_PART_METHOD("NumEnds");
    lua_pushinteger(L, lua_Integer(part->NumEnds()));
    return 1;
}

// The end queries answer an end the part does not have as a missing end (false, zeros, nil):
// the parts' own accessors index their arrays unchecked.
int PartIsValidEnd(lua_State* L)
{
    PATH_PART_METHOD("IsValidEnd");
    lua_pushboolean(L, part->IsValidEnd(PartEndArgument(ctx)));
    return 1;
}

int PartEndPos(lua_State* L)
{
    PATH_PART_METHOD("EndPos");
    const uint64_t end = PartEndArgument(ctx);
    // The check comes before the access; a null pointer makes PushVector push (0, 0, 0).
    PartBinding::PushVector(L, part->IsValidEnd(end) ? part->EndPos(end) : nullptr);
    return 1;
}

int PartEndDir(lua_State* L)
{
    PATH_PART_METHOD("EndDir");
    const uint64_t end = PartEndArgument(ctx);
    PartBinding::PushVector(L, part->IsValidEnd(end) ? part->EndDir(end) : nullptr);
    return 1;
}

int PartEndWidth(lua_State* L)
{
    PATH_PART_METHOD("EndWidth");
    const uint64_t end = PartEndArgument(ctx);
    // Only the X component is the script's width; a missing end has width 0.
    lua_pushnumber(L, part->IsValidEnd(end) ? part->EndWidth(end)->X() : 0.0f);
    return 1;
}

int PartEndOnGround(lua_State* L)
{
    PATH_PART_METHOD("EndOnGround");
    const uint64_t end = PartEndArgument(ctx);
    lua_pushboolean(L, part->IsValidEnd(end) && part->EndOnGround(end));
    // The second query runs only for an end that exists.
    return 1;
}

int PartFindClosestEnd(lua_State* L)
{
    PATH_PART_METHOD("FindClosestEnd");
    // A missing or unsuitable position reads as (0, 0, 0), so the answer is then the end closest
    // to that point, not an error.
    lua_pushinteger(L, lua_Integer(part->FindClosestEnd(PartBinding::PositionArgument(ctx, 1))));
    return 1;
}

int PartFindOppositeEnd(lua_State* L)
{
    PATH_PART_METHOD("FindOppositeEnd");
    const uint64_t end = PartEndArgument(ctx);
    // Nil rather than 0 for a missing end, since 0 is itself an end index.
    if (part->IsValidEnd(end))
        lua_pushinteger(L, lua_Integer(part->FindOppositeEnd(end)));
    else
        lua_pushnil(L);
    return 1;
}

int PartPartType(lua_State* L)
{
    PATH_PART_METHOD("PartType");
    lua_pushinteger(L, part->PartType());
    return 1;
}

int PartParentPart(lua_State* L)
{
    PATH_PART_METHOD("ParentPart");
    // The local reference holds the parent until its box has taken its own. It stays empty for a
    // part without a parent, which scripts see as nil.
    PathPartRef parent;
    part->ParentPart(parent);
    PartBinding::PushPart(L, parent.Get());
    return 1;
}

int PartContains(lua_State* L)
{
    PATH_PART_METHOD("Contains");
    lua_pushboolean(L, part->Contains(PartBinding::PositionArgument(ctx, 1)));
    return 1;
}

// No result at all for a part that is no join part.
int PartJoinPartType(lua_State* L)
{
    PATH_PART_METHOD("JoinPartType");
    // Returning 0 leaves the script with no value: an assignment reads nil, but a call that passes
    // the result on as its last argument gets one argument fewer.
    if (part->PartType() != Game::PathsLib::PathPartType_JoinPart)
        return 0;
    lua_pushinteger(L, part->JoinPartType());
    return 1;
}

// The names scripts call. Each one matches the label its function gives to PATH_PART_METHOD, so a
// renamed method needs both changed.
const ::LuaScript::MethodEntry kPathPartMethods[] = {
    {"IsQueue", &PartIsQueue},
    {"IsGrounded", &PartIsGrounded},
    {"Centre", &PartCentre},
    {"CentreWidth", &PartCentreWidth},
    {"NumEnds", &PartNumEnds},
    {"IsValidEnd", &PartIsValidEnd},
    {"EndPos", &PartEndPos},
    {"EndDir", &PartEndDir},
    {"EndWidth", &PartEndWidth},
    {"EndOnGround", &PartEndOnGround},
    {"FindClosestEnd", &PartFindClosestEnd},
    {"FindOppositeEnd", &PartFindOppositeEnd},
    {"PartType", &PartPartType},
    {"ParentPart", &PartParentPart},
    {"Contains", &PartContains},
    {"JoinPartType", &PartJoinPartType},
};
} // namespace

// The class table has to exist before the methods are put into it.
void LuaScript::ClassInfo<IPathPart>::Register(lua_State* L)
{
    CreateClassTable<IPathPart>(L);
    SetMethods(L, kPathPartMethods);
}
