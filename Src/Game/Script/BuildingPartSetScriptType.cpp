// The methods of the building part set script type. Each reads its set from the box in slot 1 (a
// value of another type raises, except for the equality, which answers false). Ids and indices
// read as unsigned 32-bit integers (a value that is not a number is 0).
#include "Src/Game/Script/BuildingPartSetScriptType.h"

#include "Src/Game/Scenery/BuildingPartSet.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "script/vm/LuaAux.h"

#include <vector>

using namespace Kestro::Lua;
using Game::SceneryLib::Editor::BuildingPartSet;
namespace PB = Game::LuaScript::API::PathsScript;

namespace
{
const char kPartSetLabel[] = "BuildingPartSet";

// Declares three locals in the calling function: frame, ctx and self. It therefore has to stand as
// a full statement, once per function body, and not under an unbraced if. frame and ctx live until
// the method returns, so ctx can be read anywhere after this line. The type wanted for self is
// given as the address of the class's kName, and the static_cast relies on that check having
// passed.
#define PART_SET_METHOD(method)                                                                       \
    ::LuaScript::CallFrame frame;                                                                     \
    ::LuaScript::ArgumentContext ctx;                                                                 \
    BuildingPartSet* self = static_cast<BuildingPartSet*>(::LuaScript::EnterMethodOfType(             \
        L, frame, ctx, kPartSetLabel, method, &::LuaScript::ClassInfo<BuildingPartSet>::kName))

// The id is read unsigned and then held as a signed int32_t, so a script's 4294967295 reaches the
// set as -1. A missing argument becomes id 0 and still goes to the set, with no error raised here.
int32_t PartSetID(const ::LuaScript::ArgumentContext& ctx) { return int32_t(::LuaScript::OptUInt32(ctx, 1, 0)); }

int PartSetAdd(lua_State* L)
{
    PART_SET_METHOD("Add");
    lua_pushboolean(L, self->Add(PartSetID(ctx)));
    return 1;
}

int PartSetRemove(lua_State* L)
{
    PART_SET_METHOD("Remove");
    self->Remove(PartSetID(ctx));
    return 0;
}

// Answers the id at a 1-based index. With three members, 1 to 3 give an id, 0 and -1 raise at the
// first check, and 4 raises once the set's own Get returns false.
int PartSetGet(lua_State* L)
{
    PART_SET_METHOD("Get");
    // Read as a signed integer so that negative indices meet the index error too.
    const int64_t index = PB::IntegerArgument(ctx, 1);
    if (index <= 0)
        ::LuaScript::RaiseAt(L, BuildingPartSet::kIndexError);
    // Holds a member's id only once Get has returned true, so it is pushed after that check. Being
    // unsigned, it goes to the script as a non-negative number.
    uint32_t id = 0;
    // Past the count there is no member to answer: the same kind of error as below 1.
    if (!self->Get(index, id, nullptr))
        ::LuaScript::RaiseAt(L, "Index was > Count. Index starts counting from 1.");
    lua_pushinteger(L, id);
    return 1;
}

int PartSetClear(lua_State* L)
{
    PART_SET_METHOD("Clear");
    self->Clear();
    return 0;
}

// Serves both the Equals method and the == operator. A missing argument or one of another type
// leaves other null, and the && then answers false before anything is dereferenced. Lua calls __eq
// only for two operands that are not already the same object, so comparing a box with itself by ==
// does not come here.
int PartSetEquals(lua_State* L)
{
    PART_SET_METHOD("Equals");
    BuildingPartSet* other = ::LuaScript::OptObject<BuildingPartSet>(ctx, 1);
    lua_pushboolean(L, other && self->Equals(*other));
    return 1;
}

int PartSetContains(lua_State* L)
{
    PART_SET_METHOD("Contains");
    lua_pushboolean(L, self->Contains(PartSetID(ctx)));
    return 1;
}

int PartSetCount(lua_State* L)
{
    PART_SET_METHOD("Count");
    lua_pushinteger(L, self->Count());
    return 1;
}

int PartSetSetAllPiecesUneditable(lua_State* L)
{
    PART_SET_METHOD("SetAllPiecesUneditable");
    self->SetAllPiecesUneditable(PB::FlagArgument(ctx, 1));
    return 0;
}

int PartSetCalculateRegion(lua_State* L)
{
    PART_SET_METHOD("CalculateRegion");
    const Game::SceneryLib::Editor::BuildingRegion region = self->CalculateRegion();
    // Two results in a fixed order, the size first and the transform second; scripts unpack them
    // by position.
    lua_pushvector2(L, region.size[0], region.size[1]);
    ::LuaScript::PushTransformQ(L, region.transform);
    return 2;
}

int PartSetCalculateTopAndBottom(lua_State* L)
{
    PART_SET_METHOD("CalculateTopAndBottom");
    float top = 0.0f, bottom = 0.0f;
    // Without measures no value is returned, so a script's local top, bottom =
    // set:CalculateTopAndBottom() gets nil for both, not 0. A script can tell this case from a
    // real height of 0.
    if (!self->CalculateTopAndBottom(top, bottom))
        return 0;
    lua_pushnumber(L, top);
    lua_pushnumber(L, bottom);
    return 2;
}

int PartSetSetHighlight(lua_State* L)
{
    PART_SET_METHOD("SetHighlight");
    // The arguments form one list of channels, in call order. A value that is not a number keeps
    // its place as 0: SetHighlight(3, "x") passes {3, 0} with a count of 2. A call without
    // arguments passes a count of 0, in which case the data pointer may be null.
    std::vector<uint32_t> channels(size_t(ctx.count > 0 ? ctx.count : 0));
    for (int i = 0; i < ctx.count; ++i)
        channels[size_t(i)] = ::LuaScript::OptUInt32(ctx, i + 1, 0);
    self->SetHighlight(channels.data(), uint32_t(channels.size()));
    return 0;
}

int PartSetDebugDraw(lua_State* L)
{
    PART_SET_METHOD("DebugDraw");
    self->DebugDraw();
    return 0;
}

int PartSetCanEdit(lua_State* L)
{
    PART_SET_METHOD("CanEdit");
    lua_pushboolean(L, self->CanEdit());
    return 1;
}

const ::LuaScript::MethodEntry kPartSetMethods[] = {
    {"Add", &PartSetAdd},
    {"Remove", &PartSetRemove},
    {"Get", &PartSetGet},
    {"Clear", &PartSetClear},
    {"Equals", &PartSetEquals},
    {"__eq", &PartSetEquals},
    {"Contains", &PartSetContains},
    {"Count", &PartSetCount},
    {"SetAllPiecesUneditable", &PartSetSetAllPiecesUneditable},
    {"CalculateRegion", &PartSetCalculateRegion},
    {"CalculateTopAndBottom", &PartSetCalculateTopAndBottom},
    {"SetHighlight", &PartSetSetHighlight},
    {"DebugDraw", &PartSetDebugDraw},
    {"CanEdit", &PartSetCanEdit},
};
} // namespace

void LuaScript::ClassInfo<BuildingPartSet>::Register(lua_State* L)
{
    CreateClassTable<BuildingPartSet>(L);
    SetMethods(L, kPartSetMethods);
}
