// The selection's methods and the boxes of selections, sections and holders. An index outside the
// selection gives nil and an empty selection is never start-connected: scripts probe past the end.
#include "Src/Game/Script/TrackScriptObjects.h"

#include "Src/Game/Script/JoinPointScriptType.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using Game::TrackLib::TrackHolderImpl;
using Game::TrackLib::TrackSectionBase;
using Game::TrackLib::TrackSelection;

namespace Game::LuaScript::API::TrackScript
{
namespace
{
// Pushes exactly one value on either path, so a caller can hand over a lookup result unchecked and
// still return 1.
template <class T>
void PushTrackObject(lua_State* L, T* object)
{
    if (object)
        ::LuaScript::PushObject(L, object);
    else
        lua_pushnil(L);
}

// Empties the box before dropping its reference, so a second __gc call finds nothing.
template <class T>
int CollectTrackObject(lua_State* L)
{
    void** slot = ::LuaScript::ObjectSlot(L, 1);
    // A missing slot and an already emptied box both end up null here and skip the release. The
    // slot is an untyped pointer, so T has to be the same type the box was pushed with.
    if (T* object = slot ? static_cast<T*>(*slot) : nullptr)
    {
        *slot = nullptr;
        object->Release();
    }
    return 0;
}
} // namespace

void PushSelection(lua_State* L, TrackSelection* selection) { PushTrackObject(L, selection); }
void PushSection(lua_State* L, TrackSectionBase* section) { PushTrackObject(L, section); }
void PushHolder(lua_State* L, TrackHolderImpl* holder) { PushTrackObject(L, holder); }

// These are the collectors the header names in KESTRO_LUA_CLASS. Each must stay paired with its
// own class, because the cast inside cannot detect a mismatch.
int CollectSelection(lua_State* L) { return CollectTrackObject<TrackSelection>(L); }
int CollectSection(lua_State* L) { return CollectTrackObject<TrackSectionBase>(L); }
int CollectHolder(lua_State* L) { return CollectTrackObject<TrackHolderImpl>(L); }
} // namespace Game::LuaScript::API::TrackScript

namespace
{
namespace PB = Game::LuaScript::API::PathsScript;
namespace TS = Game::LuaScript::API::TrackScript;

const char kSelectionLabel[] = "Game::TrackLib::TrackSelection";

// Declares frame, ctx and self in the calling function and expects its state to be named L, so it
// goes first in a method and only once.
#define SELECTION_METHOD(method)                                                                   \
    ::LuaScript::CallFrame frame;                                                                  \
    ::LuaScript::ArgumentContext ctx;                                                              \
    auto* self = static_cast<TrackSelection*>(::LuaScript::EnterMethodOfType(                      \
        L, frame, ctx, kSelectionLabel, method, &::LuaScript::ClassInfo<TrackSelection>::kName))

// The element of the 1-based index argument, or null outside the selection.
const TrackSelection::Item* SelectionItemArgument(const TrackSelection& selection,
                                                  const ::LuaScript::ArgumentContext& ctx)
{
    const int64_t i = PB::IntegerArgument(ctx, 1);
    // With three items, 1 to 3 pass and become 0 to 2. The signed test is needed for 0, which
    // would pass the length test alone and then wrap to a huge index after the subtraction.
    if (i < 1 || uint64_t(i) > selection.GetLength())
        return nullptr;
    return &selection.GetItem(uint64_t(i - 1));
}

int SelectionGetTrack(lua_State* L)
{
    SELECTION_METHOD("GetTrack");
    TS::PushHolder(L, self->GetTrack());
    return 1;
}

int SelectionGetLength(lua_State* L)
{
    SELECTION_METHOD("GetLength");
    // The length is also the last valid index, so a script loop from 1 to GetLength visits every
    // item.
    lua_pushinteger(L, lua_Integer(self->GetLength()));
    return 1;
}

int SelectionGetSection(lua_State* L)
{
    SELECTION_METHOD("GetSection");
    const TrackSelection::Item* item = SelectionItemArgument(*self, ctx);
    // Nil has two causes here: an index outside the selection, or an item whose section reference
    // is empty.
    TS::PushSection(L, item ? item->section.Get() : nullptr);
    return 1;
}

int SelectionGetJoinPoint(lua_State* L)
{
    SELECTION_METHOD("GetJoinPoint");
    const TrackSelection::Item* item = SelectionItemArgument(*self, ctx);
    // The section is dereferenced below, so an empty one must be caught here as well as a missing
    // item.
    if (!item || !item->section)
    {
        lua_pushnil(L);
        return 1;
    }
    // Read only once the item is known, so a bad index gives nil whatever the second argument
    // holds.
    const bool inward = PB::FlagArgument(ctx, 2);
    TS::PushJoinPoint(L, item->section->GetJoinPoint(int32_t(item->join), inward));
    return 1;
}

int SelectionIsStartConnected(lua_State* L)
{
    SELECTION_METHOD("IsStartConnected");
    lua_pushboolean(L, self->IsStartConnected());
    return 1;
}

// Each name repeats the string its function gives to SELECTION_METHOD; rename both together.
const ::LuaScript::MethodEntry kSelectionMethods[] = {
    {"GetTrack", &SelectionGetTrack},
    {"GetLength", &SelectionGetLength},
    {"GetSection", &SelectionGetSection},
    {"GetJoinPoint", &SelectionGetJoinPoint},
    {"IsStartConnected", &SelectionIsStartConnected},
};
} // namespace

// The class table must exist before SetMethods, which is handed only the state and the entries.
void LuaScript::ClassInfo<TrackSelection>::Register(lua_State* L)
{
    CreateClassTable<TrackSelection>(L);
    SetMethods(L, kSelectionMethods);
}

void LuaScript::ClassInfo<TrackSectionBase>::Register(lua_State* L) { CreateClassTable<TrackSectionBase>(L); }

void LuaScript::ClassInfo<TrackHolderImpl>::Register(lua_State* L) { CreateClassTable<TrackHolderImpl>(L); }
