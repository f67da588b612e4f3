// The methods of the building group container script type. Each reads its container from the box
// in slot 1 (a value of another type raises); the move object and local grid arguments are
// required. After Destroy the container has no group data: the counts read 0, the grid reads as a
// new group's and member changes reach only the move objects.
#include "Src/Game/Script/EditBuildingGroupScriptType.h"

#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/SceneryNameManager.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/LocalGrid.h"

#include <cstdio>

using namespace Kestro::Lua;
using Game::Editors::EditBuildingGroup;
using Game::PlacementLib::LocalGrid;
namespace ES = Game::LuaScript::API::EditorsScript;

namespace
{
const char kGroupLabel[] = "EditBuildingGroup";

// Declares frame, ctx and self in the calling function, so it is used once, as the first statement
// of a method. self is valid for the cast only because the type check against the class's kName
// comes first.
#define GROUP_METHOD(method)                                                                           \
    ::LuaScript::CallFrame frame;                                                                      \
    ::LuaScript::ArgumentContext ctx;                                                                  \
    EditBuildingGroup* self = static_cast<EditBuildingGroup*>(::LuaScript::EnterMethodOfType(          \
        L, frame, ctx, kGroupLabel, method, &::LuaScript::ClassInfo<EditBuildingGroup>::kName))

int GroupGetNameToken(lua_State* L)
{
    GROUP_METHOD("GetNameToken");
    // The buffer takes at most 159 characters and the terminator; a longer name is cut, and the id
    // at its end goes first. lua_pushstring copies the text, so the buffer may go out of scope on
    // return.
    char token[160];
    ES::FormatGroupNameToken(self->Names(), self->GetPlacementID(), token, sizeof(token));
    lua_pushstring(L, token);
    return 1;
}

int GroupGetPlacementPartID(lua_State* L)
{
    GROUP_METHOD("GetPlacementPartID");
    // The cast makes the number agree with the one in the name token: an id of -1 becomes
    // 4294967295 in both.
    lua_pushinteger(L, uint32_t(self->GetPlacementID()));
    return 1;
}

int GroupAddMember(lua_State* L)
{
    GROUP_METHOD("AddMember");
    // RequireMoveObject raises when the argument is missing or of another type, so the container
    // is not reached with a null object.
    self->AddMember(ES::RequireMoveObject(ctx, 1));
    return 0;
}

int GroupRemoveMember(lua_State* L)
{
    GROUP_METHOD("RemoveMember");
    self->RemoveMember(ES::RequireMoveObject(ctx, 1));
    return 0;
}

int GroupClearMembers(lua_State* L)
{
    GROUP_METHOD("ClearMembers");
    self->ClearMembers();
    return 0;
}

int GroupCountGridMembers(lua_State* L)
{
    GROUP_METHOD("CountGridMembers");
    lua_pushinteger(L, self->CountGridMembers());
    return 1;
}

int GroupCountNonGridMembers(lua_State* L)
{
    GROUP_METHOD("CountNonGridMembers");
    lua_pushinteger(L, self->CountNonGridMembers());
    return 1;
}

int GroupCountMembers(lua_State* L)
{
    GROUP_METHOD("CountMembers");
    // Adds up the two separate counts, so a member has to belong to just one of the two kinds for
    // the total to hold.
    lua_pushinteger(L, self->CountGridMembers() + self->CountNonGridMembers());
    return 1;
}

int GroupGetLocalGrid(lua_State* L)
{
    GROUP_METHOD("GetLocalGrid");
    // The script gets a copy of the grid. Changing that copy does not touch the group until it is
    // passed to SetLocalGrid.
    ES::PushLocalGrid(L, self->Data() ? self->Data()->grid : LocalGrid());
    return 1;
}

int GroupSetLocalGrid(lua_State* L)
{
    GROUP_METHOD("SetLocalGrid");
    // Read before the group data is tested, so a missing grid raises even on a destroyed
    // container; with a grid given, such a call does nothing.
    const LocalGrid* grid = ES::RequireLocalGrid(ctx, 1);
    if (self->Data())
    {
        // The grid is copied by value, so the group does not depend on the script's box
        // afterwards. ApplyGroupData has to follow the assignment, since it works on the stored
        // data and would otherwise apply the old grid.
        self->Data()->grid = *grid;
        self->ApplyGroupData();
    }
    return 0;
}

int GroupDestroy(lua_State* L)
{
    GROUP_METHOD("Destroy");
    self->Destroy();
    return 0;
}

const ::LuaScript::MethodEntry kGroupMethods[] = {
    {"GetNameToken", &GroupGetNameToken},
    {"GetPlacementPartID", &GroupGetPlacementPartID},
    {"AddMember", &GroupAddMember},
    {"RemoveMember", &GroupRemoveMember},
    {"ClearMembers", &GroupClearMembers},
    {"CountGridMembers", &GroupCountGridMembers},
    {"CountNonGridMembers", &GroupCountNonGridMembers},
    {"CountMembers", &GroupCountMembers},
    {"GetLocalGrid", &GroupGetLocalGrid},
    {"SetLocalGrid", &GroupSetLocalGrid},
    {"Destroy", &GroupDestroy},
};
} // namespace

namespace Game::LuaScript::API::EditorsScript
{
// Both a missing manager and a null name become an empty string, since passing null to %s is
// undefined. A name of "Wall" with id 12 gives "Wall.12", and without a manager ".12". snprintf
// cuts the text to fit and still terminates it, provided size is at least 1.
void FormatGroupNameToken(const Game::Editors::SceneryNameManager* names, int32_t groupID, char* out, uint32_t size)
{
    const char* prefix = names ? names->EventName().CStr() : "";
    std::snprintf(out, size, "%s.%u", prefix ? prefix : "", uint32_t(groupID));
}
} // namespace Game::LuaScript::API::EditorsScript

void LuaScript::ClassInfo<EditBuildingGroup>::Register(lua_State* L)
{
    CreateClassTable<EditBuildingGroup>(L);
    SetMethods(L, kGroupMethods);
}
