// The save class's listings of existing saves, token queries and autosave methods.
#include "scripting/engine/SaveAPI.h"

#include "application/players/LuaPlayer.h"
#include "data/save/SaveSystem.h"
#include "script/vm/LuaAux.h"

#include <algorithm>
#include <strings.h>
#include <vector>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using SaveAPI = Kestro::LuaScript::API::Save;
namespace SaveValues = Kestro::LuaScript::API::SaveValues;
namespace SaveOptions = Kestro::LuaScript::API::SaveOptions;

namespace SaveListingDetail
{
namespace
{
const char kSaveListingLabel[] = "Save";

// Each method below opens with this macro, which brings the names self and ctx into scope, so it
// must come before any use of them.
#define SAVE_LISTING_METHOD(method) KESTRO_SCRIPT_METHOD(SaveAPI, kSaveListingLabel, method)

// A save type name looked up without a check: -1 for no name or one that is not a type.
int32_t TypeArgument(SaveAPI* self, const ArgumentContext& ctx, int i)
{
    const char* name = LuaScript::OptString(ctx, i, nullptr);
    // A missing save system also gives -1. GetExistingSaves turns a negative type into an argument
    // error, while the autosave methods hand it on to the save system.
    return name && self->Saves() ? self->Saves()->FindSaveType(name) : -1;
}

// The token a query reads; an argument error in the style of the save requests otherwise.
const LuaSaveRequest& RequireToken(const ArgumentContext& ctx)
{
    const LuaSaveRequest* token = SaveValues::OptToken(ctx.state, LuaScript::ArgumentIndex(ctx, 1));
    if (!token)
        LuaScript::ArgumentValueError(ctx, "save", 1, "a save token");
    // The dereference relies on the error above leaving the function. The reference points at the
    // identity inside the token, so it holds only while the script's argument keeps that token
    // alive.
    return *token;
}

// Tokens at indices 1 to n of a new table, in the order given.
void PushTokenTable(lua_State* L, const std::vector<const LuaSaveRequest*>& list)
{
    lua_createtable(L, int(list.size()), 0);
    lua_Integer n = 0;
    for (const LuaSaveRequest* identity : list)
    {
        SaveValues::PushToken(L, *identity);
        // lua_rawseti pops the token, which leaves the table on top again for the next round and,
        // at the end, for the caller to return.
        lua_rawseti(L, -2, ++n);
    }
}

// Oldest first; most recent first for sort mode 1. Saves of equal time keep no defined order.
void SortByTime(std::vector<const LuaSaveRequest*>& list, int32_t sortMode)
{
    // For example, times 30, 10, 20 become 10, 20, 30, and mode 1 then turns them into 30, 20, 10.
    // Mode 0 is not a way to skip sorting here: it gives oldest first, just as mode 2 does.
    std::stable_sort(list.begin(), list.end(),
                     [](const LuaSaveRequest* a, const LuaSaveRequest* b) { return SaveValues::IsOlder(*a, *b); });
    if (sortMode == SaveAPI::kSortMostRecentFirst)
        std::reverse(list.begin(), list.end());
}

// The visitor GetExistingSaves hands to the save system: identities of one save type, written
// at once or, with a sort mode, collected and written in time order when the list ends.
class ExistingSavesCollector final : public SaveListReceiver
{
public:
    // resultIndex must be an absolute stack index, because each pushed token moves the top before
    // the table is written.
    ExistingSavesCollector(lua_State* L, int32_t saveType, int resultIndex, int32_t sortMode)
        : m_saveType(saveType), m_state(L), m_result(resultIndex), m_sortMode(sortMode)
    {
    }
    void Add(const LuaSaveRequest& identity) override
    {
        // Type 0 lets identities of every type through; another type admits only exact matches.
        if (m_saveType != 0 && identity.saveType != m_saveType)
            return;
        // Without a sort mode the token goes straight into the table in the order the save system
        // reports it. Otherwise the identity is stored in m_collected until End, since the order
        // is not known before the last one has arrived.
        if (m_sortMode == 0)
        {
            SaveValues::PushToken(m_state, identity);
            lua_rawseti(m_state, m_result, m_nextIndex++);
        }
        else
            m_collected.PushBack(identity);
    }
    void End() override
    {
        if (m_sortMode != 0)
        {
            // Pointers are sorted instead of whole requests. They point into m_collected, which
            // must not grow or shrink while this list is in use.
            std::vector<const LuaSaveRequest*> list;
            for (const LuaSaveRequest& identity : m_collected)
                list.push_back(&identity);
            SortByTime(list, m_sortMode);
            for (const LuaSaveRequest* identity : list)
            {
                SaveValues::PushToken(m_state, *identity);
                lua_rawseti(m_state, m_result, m_nextIndex++);
            }
        }
        // Set in both modes, so Done tells whether the list has ended even when it was empty or
        // nothing matched the type.
        m_done = true;
    }
    bool Done() const { return m_done; }

private:
    int32_t m_saveType;
    // Lua arrays start at 1. The index advances only for identities that are written, so filtered
    // ones leave no gaps.
    lua_Integer m_nextIndex = 1;
    lua_State* m_state;
    int m_result;
    fArray<LuaSaveRequest> m_collected;
    bool m_done = false;
    int32_t m_sortMode;
};
} // namespace
} // namespace SaveListingDetail

namespace Kestro::LuaScript::API::SaveListingMethods
{
using namespace SaveListingDetail;

// Returns true, whether the listing has ended, and the table of tokens; on failure it returns
// false and an error name.
int GetExistingSaves(lua_State* L)
{
    SAVE_LISTING_METHOD("GetExistingSaves");
    lua_newtable(L);
    // The absolute index is kept because the options walk and the collector push further values
    // above the table. On failure the table just stays below the two returned values, where Lua
    // ignores it.
    const int result = lua_gettop(L);
    const int32_t type = TypeArgument(self, ctx, 2);
    if (type < 0)
        ::LuaScript::ArgumentValueError(ctx, "Invalid save type passed to api.save.GetExistingSaves", 2,
                                        "park, player, options");
    int32_t location = SaveLocationLocal;
    int32_t sortMode = 0;
    if (ctx.count >= 3)
        SaveOptions::Walk(L, ::LuaScript::ArgumentIndex(ctx, 3), false, [&](const char* key, int value) {
            if (strcasecmp(key, "location") == 0)
            {
                // The type is tested first because lua_tostring turns a number into text in its
                // stack slot. That slot holds the value, not the key, so the table traversal is
                // not disturbed.
                const int t = lua_type(L, value);
                // A value without text leaves the location as it is.
                const char* where = t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tostring(L, value) : nullptr;
                // Case does not matter, and any other text leaves the location as it was, which is
                // local unless an earlier key changed it.
                if (where && strcasecmp(where, "local") == 0)
                    location = SaveLocationLocal;
                else if (where && strcasecmp(where, "cloud") == 0)
                    location = SaveLocationCloud;
            }
            else if (strcasecmp(key, "sort") == 0 && lua_type(L, value) == LUA_TNUMBER)
            {
                const lua_Integer mode = lua_tointegerx(L, value, nullptr);
                // Other numbers, such as 0 or 3, leave sortMode unchanged, so by default the
                // tokens keep the order in which the save system reports them.
                if (mode == SaveAPI::kSortMostRecentFirst || mode == SaveAPI::kSortOldestFirst)
                    sortMode = int32_t(mode);
            }
        });
    ExistingSavesCollector collector(L, type, result, sortMode);
    ::Player* player = self->PlayerArgument(ctx, 1);
    SaveSystem* saves = self->Saves();
    // The user is checked before the listing starts. A missing save system gives the same answer
    // as an unknown user.
    const int32_t answer = !saves || !saves->HasUser(player) ? int32_t(SaveSystem::NoSuchUser)
                                                             : saves->GetExistingSaves(player, location, collector);
    if (answer != SaveSystem::None)
    {
        lua_pushboolean(L, false);
        lua_pushstring(L, SaveSystem::GetErrorName(answer));
        return 2;
    }
    lua_pushboolean(L, true);
    lua_pushboolean(L, collector.Done());
    // Lua returns the topmost values, so the table is copied up from its place below the two
    // booleans.
    lua_pushvalue(L, result);
    return 3;
}

// Merges the tokens of two tables, arguments 2 and 3, into one new table sorted by time. A token
// found in both appears twice, as nothing removes duplicates.
int CombineAndSortSaveTokens(lua_State* L)
{
    SAVE_LISTING_METHOD("CombineAndSortSaveTokens");
    (void)self;
    const uint32_t mode = ::LuaScript::OptUInt32(ctx, 1, 0);
    // A mode other than 1 or 2, say 5, becomes 0, and SortByTime then orders oldest first.
    const int32_t sortMode = mode == 1 || mode == 2 ? int32_t(mode) : 0;
    std::vector<const LuaSaveRequest*> list;
    for (int argument = 2; argument <= 3; ++argument)
    {
        const int index = ::LuaScript::ArgumentIndex(ctx, argument);
        // An absent argument or one that is not a table adds nothing, so a single list can be
        // sorted on its own.
        if (!index || lua_type(L, index) != LUA_TTABLE)
            continue;
        // The identities stay in their tokens, which the argument tables keep alive for the call.
        lua_pushnil(L);
        while (lua_next(L, index))
        {
            // Values that are not tokens are skipped without an error.
            if (const LuaSaveRequest* identity = SaveValues::OptToken(L, lua_gettop(L)))
                list.push_back(identity);
            // Only the value is popped; lua_next needs the key left on the stack to find the next
            // entry.
            lua_pop(L, 1);
        }
    }
    SortByTime(list, sortMode);
    PushTokenTable(L, list);
    return 1;
}

int IsSaveToken(lua_State* L)
{
    SAVE_LISTING_METHOD("IsSaveToken");
    (void)self;
    // Unlike the other token queries this raises no error: a missing argument or another kind of
    // value gives false.
    lua_pushboolean(L, SaveValues::OptToken(L, ::LuaScript::ArgumentIndex(ctx, 1)) != nullptr);
    return 1;
}

int GetSaveUser(lua_State* L)
{
    SAVE_LISTING_METHOD("GetSaveUser");
    (void)self;
    LuaPlayer::Push(L, SaveValues::PlayerOf(RequireToken(ctx).user));
    return 1;
}

int GetSaveType(lua_State* L)
{
    SAVE_LISTING_METHOD("GetSaveType");
    const LuaSaveRequest& token = RequireToken(ctx);
    const char* name = self->Saves() ? self->Saves()->GetSaveTypeName(token.saveType) : nullptr;
    // Without a save system, or when it has no name for the type, the script receives no value.
    if (!name)
        return 0;
    lua_pushstring(L, name);
    return 1;
}

int GetSaveCustomName(lua_State* L)
{
    SAVE_LISTING_METHOD("GetSaveCustomName");
    (void)self;
    const LuaSaveRequest& token = RequireToken(ctx);
    // The length is passed along, so the text is not cut at an embedded zero. A null text pointer
    // is replaced by an empty string.
    lua_pushlstring(L, token.customName.CStr() ? token.customName.CStr() : "", token.customName.Length());
    return 1;
}

int GetModifiedTimeAsTable(lua_State* L)
{
    SAVE_LISTING_METHOD("GetModifiedTimeAsTable");
    (void)self;
    const LuaSaveRequest& token = RequireToken(ctx);
    lua_createtable(L, 0, 8);
    // A token whose save has no descriptor has no time: the table stays empty.
    const SaveDesc* descriptor = token.descriptor.Get();
    if (!descriptor)
        return 1;
    const fCalendarTime& t = descriptor->GetTime();
    // Month and weekday are moved from counting at 0 to counting at 1: month 0 becomes 1 and month
    // 11 becomes 12. The other fields are passed on unchanged.
    const struct
    {
        const char* name;
        lua_Integer value;
    } fields[] = {
        {"year", lua_Integer(t.year)},        {"month", lua_Integer(t.month) + 1},     {"day", lua_Integer(t.dayOfMonth)},
        {"weekday", lua_Integer(t.weekday) + 1}, {"hour", lua_Integer(t.hour)},        {"minute", lua_Integer(t.minute)},
        {"second", lua_Integer(t.second)},    {"nanosecond", lua_Integer(t.nanoseconds)},
    };
    for (const auto& f : fields)
    {
        lua_pushinteger(L, f.value);
        lua_setfield(L, -2, f.name);
    }
    return 1;
}

int GetNumAutosaveSlotsForType(lua_State* L)
{
    SAVE_LISTING_METHOD("GetNumAutosaveSlotsForType");
    const int32_t type = TypeArgument(self, ctx, 1);
    // Without a save system the answer is one slot, whatever the type.
    lua_pushinteger(L, self->Saves() ? self->Saves()->GetAutosaveSlotCount(type) : 1);
    return 1;
}

int SetAutosave(lua_State* L)
{
    SAVE_LISTING_METHOD("SetAutosave");
    const LuaSaveRequest& token = RequireToken(ctx);
    SaveSystem* saves = self->Saves();
    if (!saves)
        return 0;
    // The argument count decides: only when no second argument is passed does the interval
    // configured for the token's save type apply.
    const float interval = ctx.count >= 2 ? ::LuaScript::OptNumber(ctx, 2, 0.0f) : saves->GetAutosaveInterval(token.saveType);
    // A value that does not convert to an integer gives 0, the same as leaving it out.
    const int32_t userData = ctx.count >= 3 ? int32_t(lua_tointegerx(L, ::LuaScript::ArgumentIndex(ctx, 3), nullptr)) : 0;
    saves->SetAutosave(token, interval, userData);
    return 0;
}

// Builds the autosave identity from a player, a type name and an options table, where SetAutosave
// takes it from an existing token.
int SetNewAutosave(lua_State* L)
{
    SAVE_LISTING_METHOD("SetNewAutosave");
    SaveSystem* saves = self->Saves();
    LuaSaveRequest identity;
    identity.user = SaveUserRef(self->PlayerArgument(ctx, 1));
    identity.saveType = TypeArgument(self, ctx, 2);
    // Read before the options are walked, so an "interval" key can replace it.
    float interval = saves ? saves->GetAutosaveInterval(identity.saveType) : 0.0f;
    int32_t userData = 0;
    if (ctx.count >= 3)
        SaveOptions::Walk(L, ::LuaScript::ArgumentIndex(ctx, 3), false, [&](const char* key, int value) {
            if (strcasecmp(key, "userdata") == 0)
                userData = int32_t(lua_tointegerx(L, value, nullptr));
            else if (strcasecmp(key, "interval") == 0)
                interval = float(lua_tonumberx(L, value, nullptr));
            else if (strcasecmp(key, "customname") == 0 && !SaveOptions::ReadCustomName(L, value, identity.customName))
                ::LuaScript::ArgumentValueError(ctx, "customname field", 3,
                                                "a valid save name, either as a string or a lua string token");
        });
    // The save system is tested first, so without one the script gets false and no call is made.
    lua_pushboolean(L, saves && saves->SetAutosave(identity, interval, userData) == SaveSystem::None);
    return 1;
}

int GetAutosave(lua_State* L)
{
    SAVE_LISTING_METHOD("GetAutosave");
    SaveSystem* saves = self->Saves();
    if (!saves)
        return 0;
    LuaSaveRequest identity;
    // The identity is pushed as a token only after a successful answer; any error gives the script
    // no value.
    if (saves->GetAutosave(self->PlayerArgument(ctx, 1), TypeArgument(self, ctx, 2), identity) != SaveSystem::None)
        return 0;
    SaveValues::PushToken(L, identity);
    return 1;
}

int UnsetAutosave(lua_State* L)
{
    SAVE_LISTING_METHOD("UnsetAutosave");
    if (SaveSystem* saves = self->Saves())
        saves->UnsetAutosave(self->PlayerArgument(ctx, 1), TypeArgument(self, ctx, 2));
    return 0;
}

int RequestAutosave(lua_State* L)
{
    SAVE_LISTING_METHOD("RequestAutosave");
    const int forceIndex = ::LuaScript::ArgumentIndex(ctx, 3);
    // Only the boolean true forces the autosave; a number or a string such as "true" counts as
    // false.
    const bool force = forceIndex && lua_type(L, forceIndex) == LUA_TBOOLEAN && lua_toboolean(L, forceIndex);
    SaveSystem* saves = self->Saves();
    int32_t operationId = 0;
    // Without a save system the request fails with the Unknown error, so the script still gets
    // false and an error name.
    const int32_t answer = saves ? saves->RequestAutosave(self->PlayerArgument(ctx, 1), TypeArgument(self, ctx, 2), force,
                                                          operationId)
                                 : int32_t(SaveSystem::Unknown);
    if (answer != SaveSystem::None)
    {
        lua_pushboolean(L, false);
        lua_pushstring(L, SaveSystem::GetErrorName(answer));
        return 2;
    }
    lua_pushboolean(L, true);
    // The handle is made from the operation id that the save system filled in, which is used only
    // once the request has been accepted.
    SaveValues::PushOperationHandle(L, operationId);
    return 2;
}

int ResetAutosaveTimer(lua_State* L)
{
    SAVE_LISTING_METHOD("ResetAutosaveTimer");
    SaveSystem* saves = self->Saves();
    // True only when the save system reports no error; its absence gives false.
    lua_pushboolean(L, saves && saves->ResetAutosaveTimer(self->PlayerArgument(ctx, 1), TypeArgument(self, ctx, 2)) ==
                           SaveSystem::None);
    return 1;
}
} // namespace Kestro::LuaScript::API::SaveListingMethods
