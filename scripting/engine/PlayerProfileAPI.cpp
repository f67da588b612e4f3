// The player-profile script class: its three callback lists and their dispatch of profile events,
// and the profile requests over the player manager.
#include "scripting/engine/PlayerProfileAPI.h"

#include "application/players/LuaPlayer.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <strings.h>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using PlayerProfileAPI = Kestro::LuaScript::API::PlayerProfile;

// Named, so the method names stay apart from the other classes' in one unity batch.
namespace PlayerProfileMethods
{
namespace
{
const char kPlayerProfileLabel[] = "PlayerProfileAPI";

// The names self and ctx that the method bodies below use come from this macro, so it has to stand
// first in each of them.
#define PLAYER_PROFILE_METHOD(method) KESTRO_SCRIPT_METHOD(PlayerProfileAPI, kPlayerProfileLabel, method)

int PushId(lua_State* L, int32_t id)
{
    lua_pushinteger(L, id);
    return 1;
}

int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// The filter 0 handed to Register has no effect here: Dispatch looks at filters for the
// achievement list alone.
int RegisterProfileCallback(lua_State* L)
{
    PLAYER_PROFILE_METHOD("RegisterProfileCallback");
    return PushId(L, self->Register(PlayerProfileAPI::List_Profile, LuaScript::OptFunction(ctx, 1), 0));
}

// The id is looked for in the sign-in list only. All three lists draw ids from one counter, so an
// id given out for an achievement callback finds nothing here and the script gets false.
int UnregisterProfileCallback(lua_State* L)
{
    PLAYER_PROFILE_METHOD("UnregisterProfileCallback");
    return PushBool(L, self->Unregister(PlayerProfileAPI::List_Profile, int32_t(LuaScript::OptUInt32(ctx, 1, 0))));
}

// "failed" 2, "unlocked" 0, "alreadyowned" 1 (ASCII case ignored); anything else, "all" and no
// filter admit every result.
int32_t ResultFilter(const ArgumentContext& ctx)
{
    // The count is tested first, so a call with just a function leaves the word null and the
    // callback hears every result.
    const char* word = ctx.count >= 2 ? LuaScript::OptString(ctx, 2, nullptr) : nullptr;
    if (!word)
        return PlayerProfileAPI::kEveryResult;
    if (strcasecmp(word, "failed") == 0)
        return 2;
    if (strcasecmp(word, "unlocked") == 0)
        return 0;
    if (strcasecmp(word, "alreadyowned") == 0)
        return 1;
    return PlayerProfileAPI::kEveryResult;
}

int RegisterAchievementAwardedCallback(lua_State* L)
{
    PLAYER_PROFILE_METHOD("RegisterAchievementAwardedCallback");
    return PushId(L, self->Register(PlayerProfileAPI::List_Achievement, LuaScript::OptFunction(ctx, 1),
                                    ResultFilter(ctx)));
}

int UnregisterAchievementAwardedCallback(lua_State* L)
{
    PLAYER_PROFILE_METHOD("UnregisterAchievementAwardedCallback");
    return PushBool(L,
                    self->Unregister(PlayerProfileAPI::List_Achievement, int32_t(LuaScript::OptUInt32(ctx, 1, 0))));
}

int RegisterProfileDataCallback(lua_State* L)
{
    PLAYER_PROFILE_METHOD("RegisterProfileDataCallback");
    return PushId(L, self->Register(PlayerProfileAPI::List_ProfileData, LuaScript::OptFunction(ctx, 1), 0));
}

int UnregisterProfileDataCallback(lua_State* L)
{
    PLAYER_PROFILE_METHOD("UnregisterProfileDataCallback");
    return PushBool(L,
                    self->Unregister(PlayerProfileAPI::List_ProfileData, int32_t(LuaScript::OptUInt32(ctx, 1, 0))));
}

// Finds the player by user index rather than by object. True means that a valid player had that
// index and the request was passed on; it says nothing about the write's outcome. A missing index
// reads as 0 and so means user 0.
int RequestProfileWrite(lua_State* L)
{
    PLAYER_PROFILE_METHOD("RequestProfileWrite");
    const uint32_t user = LuaScript::OptUInt32(ctx, 1, 0);
    PlayerManager* players = self->Players();
    if (!players)
        return PushBool(L, false);
    for (Player* player : players->GetAllPlayers())
        if (player->IsValid() && player->GetUserIndex() == user)
        {
            players->RequestProfileWrite(player);
            return PushBool(L, true);
        }
    return PushBool(L, false);
}

int GetTitleSpecificProfileSettings(lua_State* L)
{
    PLAYER_PROFILE_METHOD("GetTitleSpecificProfileSettings");
    PlayerManager* players = self->Players();
    Player* player = LuaScript::OptObject<Player>(ctx, 1);
    LuaRef settings;
    // The manager is tested first because the fallback player comes from it. A missing player
    // argument becomes the manager's invalid player, and both a refusal and settings left nil end
    // in a pushed nil, so the script gets one value on every path.
    if (players && players->GetTitleSpecificProfileSettings(player ? player : players->GetInvalid().Get(), settings) &&
        settings.Type() != LUA_TNIL)
        settings.Push(L);
    else
        lua_pushnil(L);
    return 1;
}

const LuaScript::MethodEntry kPlayerProfileMethods[] = {
    {"RegisterProfileCallback", &RegisterProfileCallback},
    {"UnregisterProfileCallback", &UnregisterProfileCallback},
    {"RegisterAchievementAwardedCallback", &RegisterAchievementAwardedCallback},
    {"UnregisterAchievementAwardedCallback", &UnregisterAchievementAwardedCallback},
    {"RegisterProfileDataCallback", &RegisterProfileDataCallback},
    {"UnregisterProfileDataCallback", &UnregisterProfileDataCallback},
    {"RequestProfileWrite", &RequestProfileWrite},
    {"GetTitleSpecificProfileSettings", &GetTitleSpecificProfileSettings},
};

// These codes are the ones ResultFilter maps its words to, so the two must change together. A code
// outside 0 to 2 reads "unknown" and, among filters made by ResultFilter, passes only
// kEveryResult.
const char* ResultName(int32_t result)
{
    switch (result)
    {
    case 0: return "unlocked";
    case 1: return "alreadyowned";
    case 2: return "failed";
    default: return "unknown";
    }
}
} // namespace
} // namespace PlayerProfileMethods

namespace Kestro::LuaScript::API
{
// The listener is a member of this object, so the manager must let go of its address before the
// object's memory goes.
PlayerProfile::~PlayerProfile()
{
    if (m_players)
        m_players->RemoveProfileEventListener(&m_listener);
}

// Walks from the owner to its application, the application's view and the view's player manager. A
// null at any link gives null, which callers have to test for.
PlayerManager* PlayerProfile::Players() const
{
    ScriptAPIOwner* application = Owner() ? Owner()->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    return view ? view->GetPlayerManager() : nullptr;
}

void PlayerProfile::SetOwner(ScriptAPIs* owner)
{
    // The base class takes the owner first, because Players() below reads it back through Owner().
    LuaAPI::SetOwner(owner);
    PlayerManager* players = Players();
    // Setting an owner with the same manager again must not add the listener a second time.
    if (players == m_players)
        return;
    if (m_players)
        m_players->RemoveProfileEventListener(&m_listener);
    m_players = players;
    if (m_players)
        m_players->AddProfileEventListener(&m_listener);
}

// Ids count up from 0 across all three lists. An entry with a nil function looks just like one
// unregistered during a dispatch: it is skipped, then erased when the dispatch ends.
int32_t PlayerProfile::Register(ListKind kind, const LuaRef& function, int32_t filter)
{
    const int32_t id = m_nextId++;
    // The choice is made per list. While only achievement callbacks run, m_dispatching is 2 (bit
    // 1), so a new achievement callback waits in its pending array while a new sign-in callback
    // (bit 0) goes straight into its list.
    fArray<Callback>& list = (m_dispatching & (1u << kind)) ? m_pending[kind] : m_lists[kind];
    list.PushBack(Callback{id, function, filter});
    return id;
}

bool PlayerProfile::Unregister(ListKind kind, int32_t id)
{
    fArray<Callback>& list = m_lists[kind];
    for (uint64_t i = 0; i < list.Count(); ++i)
        if (list[i].id == id)
        {
            // During a dispatch the entry stays where it is, emptied; the dispatch's end drops it.
            if (m_dispatching & (1u << kind))
                list[i].function = LuaRef();
            else
                list.Erase(i);
            return true;
        }
    // A callback registered and unregistered within one dispatch is still pending. Dispatch does
    // not walk this array while callbacks run, so the entry can be erased at once.
    fArray<Callback>& pending = m_pending[kind];
    for (uint64_t i = 0; i < pending.Count(); ++i)
        if (pending[i].id == id)
        {
            pending.Erase(i);
            return true;
        }
    return false;
}

// Marks the list as busy, calls the entries it held at the start, and tidies up once the outermost
// dispatch of that list is done. The arguments are pushed afresh for each callback, since a call
// consumes them.
template <class PushArguments>
void PlayerProfile::Dispatch(ListKind kind, int32_t result, PushArguments&& push)
{
    if (!Kestro::LuaManager::IsStarted())
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    m_dispatching |= uint8_t(1u << kind);
    // The bit alone cannot tell nested dispatches apart. If a callback raises an event of its own
    // list the depth goes 1, 2, 1, and only the step back to 0 goes on to the clean-up.
    ++m_dispatchDepth[kind];
    // Entries registered meanwhile wait in the pending array, so the count is the one at the start;
    // the callback is copied out, as a call may empty the entry it came from.
    const uint64_t count = m_lists[kind].Count();
    for (uint64_t i = 0; i < count; ++i)
    {
        const Callback entry = m_lists[kind][i];
        if (entry.function.Type() == LUA_TNIL)
            continue;
        // With filter 2 ("failed") a result of 0 is skipped and a result of 2 is called;
        // kEveryResult lets both through.
        if (kind == List_Achievement && entry.filter != kEveryResult && entry.filter != result)
            continue;
        // Lua expects the function below its arguments, so it is pushed before push adds them and
        // returns their number.
        entry.function.Push(L);
        const int n = push(L);
        ::LuaScript::CallProtected(L, n, "PlayerProfile callback");
    }
    // A nested dispatch leaves the list as it is for the one that called it.
    if (--m_dispatchDepth[kind] != 0)
        return;
    m_dispatching &= uint8_t(~(1u << kind));
    fArray<Callback>& list = m_lists[kind];
    // Walking from the back keeps Erase from shifting entries not yet looked at. The test comes
    // before the decrement, so an empty list ends at once and the unsigned index does not wrap.
    for (uint64_t i = list.Count(); i-- > 0;)
        if (list[i].function.Type() == LUA_TNIL)
            list.Erase(i);
    // Pending entries join behind the older ones, which keeps registration order. They first hear
    // the next event, not the one just delivered.
    for (const Callback& c : m_pending[kind])
        list.PushBack(c);
    // Without this the next dispatch of the list would append the same callbacks again.
    m_pending[kind].Clear();
}

// Callbacks get the user index and a word for the change. The result 0 is a filler, as this list
// is not filtered.
void PlayerProfile::ProfileEvents::OnSignedIn(uint32_t userIndex)
{
    m_owner->Dispatch(List_Profile, 0, [&](lua_State* L) {
        lua_pushinteger(L, userIndex);
        lua_pushstring(L, "signedin");
        return 2;
    });
}

void PlayerProfile::ProfileEvents::OnSignedOut(uint32_t userIndex)
{
    m_owner->Dispatch(List_Profile, 0, [&](lua_State* L) {
        lua_pushinteger(L, userIndex);
        lua_pushstring(L, "signedout");
        return 2;
    });
}

void PlayerProfile::ProfileEvents::OnAchievementAwarded(uint32_t userIndex, const fArray<uint32_t>& ids, int32_t result)
{
    // One id table for the whole dispatch, made when the first callback is about to be called.
    LuaRef table;
    m_owner->Dispatch(List_Achievement, result, [&](lua_State* L) {
        // An event whose callbacks are all filtered out never gets here and builds no table.
        if (table.Type() == LUA_TNIL)
        {
            LuaRef::NewTable(table, L);
            table.Push(L);
            for (uint64_t i = 0; i < ids.Count(); ++i)
            {
                lua_pushinteger(L, ids[i]);
                // Lua arrays start at 1, so ids[0] lands at key 1. The table sits at -2 because
                // the id was just pushed above it; lua_rawseti pops the id again.
                lua_rawseti(L, -2, lua_Integer(i + 1));
            }
            // The LuaRef keeps the table alive. It has to leave the stack here, or it would lie
            // between the function and its three arguments.
            lua_pop(L, 1);
        }
        lua_pushinteger(L, userIndex);
        // Every callback of this event receives the same table, so a change one of them makes to
        // it is seen by those called after it.
        table.Push(L);
        lua_pushstring(L, PlayerProfileMethods::ResultName(result));
        return 3;
    });
}

// The four read and write events share this one list. A callback tells them apart by its second
// and third arguments, for example "write" and "failure".
void PlayerProfile::ProfileEvents::ProfileData(uint32_t userIndex, const char* operation, const char* outcome)
{
    m_owner->Dispatch(List_ProfileData, 0, [&](lua_State* L) {
        lua_pushinteger(L, userIndex);
        lua_pushstring(L, operation);
        lua_pushstring(L, outcome);
        return 3;
    });
}

void PlayerProfile::ProfileEvents::OnProfileReadSucceeded(uint32_t userIndex) { ProfileData(userIndex, "read", "success"); }
void PlayerProfile::ProfileEvents::OnProfileWriteSucceeded(uint32_t userIndex) { ProfileData(userIndex, "write", "success"); }
void PlayerProfile::ProfileEvents::OnProfileReadFailed(uint32_t userIndex) { ProfileData(userIndex, "read", "failure"); }
void PlayerProfile::ProfileEvents::OnProfileWriteFailed(uint32_t userIndex) { ProfileData(userIndex, "write", "failure"); }

void PlayerProfile::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<PlayerProfile>(stateHandle->State());
}

void PlayerProfile::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<PlayerProfile>(L, table, name);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<PlayerProfileAPI>::Register(lua_State* L)
{
    CreateClassTable<PlayerProfileAPI>(L);
    SetMethods(L, PlayerProfileMethods::kPlayerProfileMethods);
}
