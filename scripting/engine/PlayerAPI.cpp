// The player script class: its methods over the player manager, the name tables of the four data
// resource types and the dispatch of player events to sign-in callbacks.
#include "scripting/engine/PlayerAPI.h"

#include "application/EngineResourceTypes.h"
#include "application/players/LuaPlayer.h"
#include "data/save/UIStringToken.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cstdio>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using PlayerAPI = Kestro::LuaScript::API::Player;

namespace PlayerMethods
{
namespace
{
const char kPlayerLabel[] = "PlayerAPI";
// The creation value of name tokens made here.
constexpr uint32_t kNameTokenParameter = 19;

// Opens each method below: it brings in `self` and `ctx`, which the bodies use without declaring
// them, so it has to stand before their first use.
#define PLAYER_METHOD(method) KESTRO_SCRIPT_METHOD(PlayerAPI, kPlayerLabel, method)

// The player argument, or the invalid player when it is absent or not a player.
::Player* PlayerArgument(PlayerAPI* self, const ArgumentContext& ctx, int i)
{
    // Index 0 stands for an argument that was not passed. Opt is skipped for it, because 0 is not
    // a stack position Lua accepts.
    const int index = LuaScript::ArgumentIndex(ctx, i);
    ::Player* player = index ? LuaPlayer::Opt(ctx.state, index) : nullptr;
    // Invalid() is itself null when there is no player manager, so callers that dereference the
    // result still have to test it.
    return player ? player : self->Invalid();
}

// Returns 1, the number of results Lua takes from the stack, so a method can push its answer and
// finish in one return statement.
int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// Like PushBool, returns the result count. Callers pass null when there is no manager, so a script
// gets one result in that case too.
int PushPlayer(lua_State* L, ::Player* player)
{
    LuaPlayer::Push(L, player);
    return 1;
}

// A name argument as read (no text: "", which no table holds).
const char* NameArgument(const ArgumentContext& ctx, int i)
{
    // The null default is turned into "" so that names can go straight into Lookup and into the %s
    // of the error messages.
    const char* name = LuaScript::OptString(ctx, i, nullptr);
    return name ? name : "";
}

// Finds a name in one of the tables filled by MergeResource. The result points at the table's own
// value, not at a copy, and is null when the name is not there; a null symbol is answered without
// a search.
template <class V>
V* Lookup(const fTreeMap<SymbolHandle, V>& table, const char* name)
{
    const SymbolHandle key(name);
    return key.IsNull() ? nullptr : table.FindValue(key);
}

// Builds a new table on each call, so a script may change it without touching the manager's list.
// Without a manager the table is empty rather than nil.
int GetAllPlayers(lua_State* L)
{
    PLAYER_METHOD("GetAllPlayers");
    lua_newtable(L);
    if (PlayerManager* players = self->Players())
    {
        lua_Integer n = 0;
        for (::Player* player : players->GetAllPlayers())
        {
            // The pushed player lies above the table, which is therefore at -2; lua_rawseti pops
            // the player and leaves the table on top for the next round. Keys count from 0: three
            // players get 0, 1 and 2.
            LuaPlayer::Push(L, player);
            lua_rawseti(L, -2, n++);
        }
    }
    return 1;
}

int GetCount(lua_State* L)
{
    PLAYER_METHOD("GetCount");
    lua_pushinteger(L, self->Players() ? self->Players()->GetCount() : 0);
    return 1;
}

int GetGameOwner(lua_State* L)
{
    PLAYER_METHOD("GetGameOwner");
    return PushPlayer(L, self->Players() ? self->Players()->GetGameOwner().Get() : nullptr);
}

int IsGameOwner(lua_State* L)
{
    PLAYER_METHOD("IsGameOwner");
    ::Player* player = PlayerArgument(self, ctx, 1);
    // The test of `player` matters: without it, a null argument would equal a null game owner and
    // the answer would be true.
    return PushBool(L, self->Players() && player && self->Players()->GetGameOwner().Get() == player);
}

int GetInvalid(lua_State* L)
{
    PLAYER_METHOD("GetInvalid");
    return PushPlayer(L, self->Invalid());
}

int GetFailsafe(lua_State* L)
{
    PLAYER_METHOD("GetFailsafe");
    return PushPlayer(L, self->Players() ? self->Players()->GetFailsafe().Get() : nullptr);
}

int IsFailsafe(lua_State* L)
{
    PLAYER_METHOD("IsFailsafe");
    // The manager is tested first, so the argument is not even read without one and the answer is
    // false. With a manager, an absent argument asks about the invalid player.
    return PushBool(L, self->Players() && self->Players()->IsFailsafe(PlayerArgument(self, ctx, 1)));
}

int IsValid(lua_State* L)
{
    PLAYER_METHOD("IsValid");
    ::Player* player = PlayerArgument(self, ctx, 1);
    return PushBool(L, player && player->IsValid());
}

int IsSignedIn(lua_State* L)
{
    PLAYER_METHOD("IsSignedIn");
    return PushBool(L, self->Players() && self->Players()->IsSignedIn(PlayerArgument(self, ctx, 1)));
}

int IsSignInPending(lua_State* L)
{
    PLAYER_METHOD("IsSignInPending");
    return PushBool(L, self->Players() && self->Players()->IsSignInPending(PlayerArgument(self, ctx, 1)));
}

int RequestSignIn(lua_State* L)
{
    PLAYER_METHOD("RequestSignIn");
    // A call without an argument signs in user index 0.
    const uint32_t index = LuaScript::OptUInt32(ctx, 1, 0);
    if (!self->Players())
        return PushPlayer(L, nullptr);
    // The handle is kept in a local so that it is still alive while the raw player pointer is
    // pushed.
    PlayerHandle player = self->Players()->RequestSignIn(index);
    return PushPlayer(L, player.Get());
}

int RequestSignInGameOwner(lua_State* L)
{
    PLAYER_METHOD("RequestSignInGameOwner");
    const uint32_t index = LuaScript::OptUInt32(ctx, 1, 0);
    if (!self->Players())
        return PushPlayer(L, nullptr);
    PlayerHandle player = self->Players()->RequestSignInGameOwner(index);
    return PushPlayer(L, player.Get());
}

int SignOutPlayer(lua_State* L)
{
    PLAYER_METHOD("SignOutPlayer");
    // The argument is not checked here: a missing or foreign value reaches the manager as its
    // invalid player.
    if (self->Players())
        self->Players()->SignOutPlayer(PlayerArgument(self, ctx, 1));
    return 0;
}

int SignOutAllPlayers(lua_State* L)
{
    PLAYER_METHOD("SignOutAllPlayers");
    if (self->Players())
        self->Players()->SignOutAllPlayers();
    return 0;
}

int GetUserIndex(lua_State* L)
{
    PLAYER_METHOD("GetUserIndex");
    ::Player* player = PlayerArgument(self, ctx, 1);
    // kNoUserIndex is the answer when there is no player object at all; the invalid player reports
    // whatever index it holds itself.
    lua_pushinteger(L, player ? player->GetUserIndex() : PlayerAPI::kNoUserIndex);
    return 1;
}

// Turns a player into a plain number that MarshalFromInteger can take back. Null and invalid
// players both give kInvalidId, so a script sees a single value for "no player".
int MarshalToInteger(lua_State* L)
{
    PLAYER_METHOD("MarshalToInteger");
    ::Player* player = PlayerArgument(self, ctx, 1);
    lua_pushinteger(L, player && player->IsValid() ? player->GetId() : ::Player::kInvalidId);
    return 1;
}

int MarshalFromInteger(lua_State* L)
{
    PLAYER_METHOD("MarshalFromInteger");
    // The argument is read as unsigned and then reinterpreted, so ids with the top bit set come
    // back as negative: 4294967295 becomes -1. A missing argument asks for id 0.
    const int32_t id = int32_t(LuaScript::OptUInt32(ctx, 1, 0));
    if (!self->Players())
        return PushPlayer(L, nullptr);
    PlayerHandle player = self->Players()->MarshalFromInteger(id);
    return PushPlayer(L, player.Get());
}

int Debug_GetName(lua_State* L)
{
    PLAYER_METHOD("Debug_GetName");
    ::Player* player = PlayerArgument(self, ctx, 1);
    if (player && player->IsValid())
    {
        char text[32];
        // The id is printed as unsigned: id 3 gives "Local3". The longest result,
        // "Local4294967295", takes 16 bytes with its terminator, so 32 are enough.
        std::snprintf(text, sizeof text, "Local%u", static_cast<unsigned>(uint32_t(player->GetId())));
        lua_pushstring(L, text);
    }
    else
        lua_pushstring(L, "(Invalid)");
    return 1;
}

int GetLastKnownPosition(lua_State* L)
{
    PLAYER_METHOD("GetLastKnownPosition");
    ::Player* player = PlayerArgument(self, ctx, 1);
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    // The origin stands in when PlayerArgument gives null, which happens without a manager, so a
    // script receives a vector either way.
    const float* p = player ? player->GetLastKnownPosition() : kOrigin;
    lua_pushvector3(L, p[0], p[1], p[2]);
    return 1;
}

int RegisterSignInCallback(lua_State* L)
{
    PLAYER_METHOD("RegisterSignInCallback");
    // The returned id is the handle for UnregisterSignInCallback; the function itself cannot be
    // used to remove the registration.
    lua_pushinteger(L, self->RegisterSignInCallback(LuaScript::OptFunction(ctx, 1)));
    return 1;
}

int UnregisterSignInCallback(lua_State* L)
{
    PLAYER_METHOD("UnregisterSignInCallback");
    // Without an argument the call does nothing, instead of falling back to the default 0 and
    // erasing whatever is stored under that id.
    if (ctx.count >= 1)
        self->UnregisterSignInCallback(int32_t(LuaScript::OptUInt32(ctx, 1, 0)));
    return 0;
}

// Leaves the script without a result when there is no manager or the manager gives an empty name;
// otherwise the wide name is converted and pushed.
int GetPlayerName(lua_State* L)
{
    PLAYER_METHOD("GetPlayerName");
    if (!self->Players())
        return 0;
    fStringW name;
    self->Players()->GetPlayerName(name, PlayerArgument(self, ctx, 1));
    if (name.IsEmpty())
        return 0;
    const fStringA text = fStringA::FromStringW(name);
    // Pushed with its length, so the text does not depend on a terminator; the "" covers a string
    // whose buffer pointer is null, which lua_pushlstring must not be given together with a
    // length.
    lua_pushlstring(L, text.CStr() ? text.CStr() : "", text.Length());
    return 1;
}

int GetPlayerNameToken(lua_State* L)
{
    // Differs from GetPlayerName in handing the script a UIStringToken object that wraps the wide
    // name, with no conversion to narrow text. No manager, an empty name or a failed allocation
    // gives no result.
    PLAYER_METHOD("GetPlayerNameToken");
    if (!self->Players())
        return 0;
    fStringW name;
    self->Players()->GetPlayerNameToken(name, PlayerArgument(self, ctx, 1));
    if (name.IsEmpty())
        return 0;
    // The nothrow form reports a failed allocation as null, so no C++ exception has to pass
    // through the Lua call that led here.
    UIStringToken* token = new (std::nothrow) UIStringToken(UIStringTokenManager::Get(), name, kNameTokenParameter);
    if (!token)
        return 0;
    LuaScript::PushObject<UIStringToken>(L, token);
    return 1;
}

// The profile query of HasProfile and IsProfileAccepted: a number is a user index, a player a
// player; anything else raises `error` at the calling script's line.
template <class ByIndex, class ByPlayer>
int ProfileQuery(PlayerAPI* self, const ArgumentContext& ctx, const char* error, ByIndex byIndex, ByPlayer byPlayer)
{
    lua_State* L = ctx.state;
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    // lua_type looks at the actual type, so a numeric string such as "2" is not taken as a user
    // index and ends in the error below.
    if (index && lua_type(L, index) == LUA_TNUMBER)
    {
        const uint32_t user = LuaScript::OptUInt32(ctx, 1, 0);
        return PushBool(L, self->Players() && byIndex(*self->Players(), user));
    }
    // A player object whose native pointer is null falls through to the error too, so byPlayer is
    // not called with null.
    if (index && LuaScript::IsType<::Player>(L, index))
        if (::Player* player = static_cast<::Player*>(LuaScript::ToObjectPointer(L, index)))
            return PushBool(L, self->Players() && byPlayer(*self->Players(), player));
    // luaL_error does not return; the return after it is there for the compiler. The text goes
    // through "%s" so that a percent sign in it would not be read as a format.
    luaL_error(L, "%s", error);
    return 0;
}

int HasProfile(lua_State* L)
{
    PLAYER_METHOD("HasProfile");
    // The two lambdas choose the manager's overload: a number goes to the user index version, a
    // player to the pointer version.
    return ProfileQuery(
        self, ctx, "Argument must be either a number or a player instance.",
        [](PlayerManager& m, uint32_t user) { return m.HasProfile(user); },
        [](PlayerManager& m, ::Player* p) { return m.HasProfile(p); });
}

int IsProfileAccepted(lua_State* L)
{
    PLAYER_METHOD("IsProfileAccepted");
    return ProfileQuery(
        self, ctx, "IsProfileAccepted Requires either a Player instance or a userindex (number)",
        [](PlayerManager& m, uint32_t user) { return m.IsProfileAccepted(user); },
        [](PlayerManager& m, ::Player* p) { return m.IsProfileAccepted(p); });
}

// Turns an achievement name into its id. An unknown name raises a script error, and
// LuaScript::Error must not return, since the pointer is dereferenced right after it; the other
// name lookups below rely on the same rule.
int32_t AchievementId(PlayerAPI* self, lua_State* L, const char* name)
{
    const int32_t* id = Lookup(self->Achievements(), name);
    if (!id)
        LuaScript::Error(L, "Achievement '%s' was not defined in an achievement data file, so could not be unlocked.", name);
    return *id;
}

int AwardAchievement(lua_State* L)
{
    PLAYER_METHOD("AwardAchievement");
    ::Player* player = PlayerArgument(self, ctx, 1);
    // The name is resolved before the manager is tested, so a misspelt achievement raises its
    // error even where there is no manager to award it.
    const int32_t id = AchievementId(self, L, NameArgument(ctx, 2));
    if (self->Players())
        self->Players()->AwardAchievement(player, uint32_t(id));
    return 0;
}

int SetAchievementProgress(lua_State* L)
{
    PLAYER_METHOD("SetAchievementProgress");
    ::Player* player = PlayerArgument(self, ctx, 1);
    const int32_t id = AchievementId(self, L, NameArgument(ctx, 2));
    // A missing progress argument counts as 0.
    const float progress = LuaScript::OptNumber(ctx, 3, 0.0f);
    if (self->Players())
        self->Players()->SetAchievementProgress(player, uint32_t(id), progress);
    return 0;
}

int AwardAvatarAsset(lua_State* L)
{
    PLAYER_METHOD("AwardAvatarAsset");
    ::Player* player = PlayerArgument(self, ctx, 1);
    const char* name = NameArgument(ctx, 2);
    const int32_t* id = Lookup(self->AvatarAssets(), name);
    // A missing name arrives here as "", which is not in the table, so it is reported in the same
    // way as an unknown one.
    if (!id)
        LuaScript::Error(L, "AvatarAsset '%s' was not defined in an .avatarAssetData file, so could not be unlocked.", name);
    if (self->Players())
        self->Players()->AwardAvatarAsset(player, uint32_t(*id));
    return 0;
}

int ShowAchievementsUI(lua_State* L)
{
    PLAYER_METHOD("ShowAchievementsUI");
    if (self->Players())
        self->Players()->ShowAchievementsUI();
    return 0;
}

// `value` plays no part in the search; it is passed in so that the error can tell which setting
// was being attempted. The result refers into the object's table.
const PlayerAPI::Context& FindContext(PlayerAPI* self, lua_State* L, const char* context, const char* value)
{
    const PlayerAPI::Context* found = Lookup(self->Contexts(), context);
    if (!found)
        LuaScript::Error(L, "Context '%s' was not defined in a RichPresencecontexts data file, so could not be set to '%s'.",
                         context, value);
    return *found;
}

// Resolves a pair of names in two steps, the context first and then the value within that context,
// so the same value name can have different ids in different contexts. If context "map" has id 7
// and its value "desert" id 3, the result is 3 and contextId becomes 7.
int32_t ContextValue(PlayerAPI* self, lua_State* L, const char* context, const char* value, int32_t& contextId)
{
    const PlayerAPI::Context& found = FindContext(self, L, context, value);
    const int32_t* id = Lookup(found.values, value);
    if (!id)
        LuaScript::Error(L,
                         "Context '%s' was defined in a RichPresencecontexts data file, but the value '%s' was not "
                         "defined so could not be set.",
                         context, value);
    // Set after both lookups have succeeded, so contextId is not touched when either name is
    // unknown.
    contextId = found.id;
    return *id;
}

int SetRichPresenceContext(lua_State* L)
{
    PLAYER_METHOD("SetRichPresenceContext");
    ::Player* player = PlayerArgument(self, ctx, 1);
    int32_t context = 0;
    // Both names are resolved before the manager is consulted, so unknown names raise an error
    // with or without one.
    const int32_t value = ContextValue(self, L, NameArgument(ctx, 2), NameArgument(ctx, 3), context);
    if (self->Players())
        self->Players()->SetRichPresenceContext(player, uint32_t(context), uint32_t(value));
    return 0;
}

int SetRichPresenceContextForNonPlayers(lua_State* L)
{
    PLAYER_METHOD("SetRichPresenceContextForNonPlayers");
    int32_t context = 0;
    // With no player argument in front, the context name moves to argument 1 and its value to
    // argument 2.
    const int32_t value = ContextValue(self, L, NameArgument(ctx, 1), NameArgument(ctx, 2), context);
    if (self->Players())
        self->Players()->SetRichPresenceContextForNonPlayers(uint32_t(context), uint32_t(value));
    return 0;
}

int HasRichPresenceContextValue(lua_State* L)
{
    PLAYER_METHOD("HasRichPresenceContextValue");
    const char* value = NameArgument(ctx, 2);
    // Only an unknown value gives false. An unknown context raises the script error of
    // FindContext, so a script cannot use this call to probe for contexts.
    const PlayerAPI::Context& found = FindContext(self, L, NameArgument(ctx, 1), value);
    return PushBool(L, Lookup(found.values, value) != nullptr);
}

// Returns the id and the kind together, because SetProperty needs the kind to decide how the
// script's value is read.
const PlayerAPI::Property& FindProperty(PlayerAPI* self, lua_State* L, const char* name)
{
    const PlayerAPI::Property* found = Lookup(self->Properties(), name);
    if (!found)
        LuaScript::Error(L, "Property '%s' was not defined in a RichPresenceproperties data file, so could not be set.", name);
    return *found;
}

// The property named by argument i, its value (argument i + 1) read by the property's kind and
// handed to `set` as a float (kind 1) or an integer (kind 0); other kinds set nothing.
template <class Set>
void SetProperty(PlayerAPI* self, const ArgumentContext& ctx, int i, Set&& set)
{
    const PlayerAPI::Property property = FindProperty(self, ctx.state, NameArgument(ctx, i));
    if (!self->Players())
        return;
    // The kind comes from the data resource, not from the Lua type of the argument. A missing
    // value becomes 0.0 for kind 1 and 0 for kind 0.
    if (property.kind == 1)
        set(*self->Players(), uint32_t(property.id), LuaScript::OptNumber(ctx, i + 1, 0.0f));
    else if (property.kind == 0)
        set(*self->Players(), uint32_t(property.id), int32_t(LuaScript::OptUInt32(ctx, i + 1, 0)));
}

int SetRichPresenceProperty(lua_State* L)
{
    PLAYER_METHOD("SetRichPresenceProperty");
    ::Player* player = PlayerArgument(self, ctx, 1);
    // `auto value` lets one lambda serve both kinds: it is compiled for float and for int32_t, and
    // each picks the matching SetRichPresenceProperty overload. The name is argument 2 and the
    // value argument 3.
    SetProperty(self, ctx, 2, [&](PlayerManager& players, uint32_t id, auto value) {
        players.SetRichPresenceProperty(player, id, value);
    });
    return 0;
}

int SetRichPresencePropertyForNonPlayers(lua_State* L)
{
    PLAYER_METHOD("SetRichPresencePropertyForNonPlayers");
    // Without a player the name is argument 1, which makes the value argument 2.
    SetProperty(self, ctx, 1, [](PlayerManager& players, uint32_t id, auto value) {
        players.SetRichPresencePropertyForNonPlayers(id, value);
    });
    return 0;
}

// These ids come from the string lists of the context data resources, which is why the error names
// that kind of file.
int32_t RichPresenceStringId(PlayerAPI* self, lua_State* L, const char* name)
{
    const int32_t* id = Lookup(self->RichPresenceStrings(), name);
    if (!id)
        LuaScript::Error(L, "Rich presence string '%s' was not defined in a RichPresencecontexts data file, so could not be set.",
                         name);
    return *id;
}

int SetRichPresenceString(lua_State* L)
{
    PLAYER_METHOD("SetRichPresenceString");
    ::Player* player = PlayerArgument(self, ctx, 1);
    const int32_t id = RichPresenceStringId(self, L, NameArgument(ctx, 2));
    if (self->Players())
        self->Players()->SetRichPresenceString(player, uint32_t(id));
    return 0;
}

int SetRichPresenceStringForNonPlayers(lua_State* L)
{
    PLAYER_METHOD("SetRichPresenceStringForNonPlayers");
    // Resolved ahead of the manager test, as in SetRichPresenceString, so a wrong name is reported
    // in either case.
    const int32_t id = RichPresenceStringId(self, L, NameArgument(ctx, 1));
    if (self->Players())
        self->Players()->SetRichPresenceStringForNonPlayers(uint32_t(id));
    return 0;
}

// The names scripts call, set on the class table by Register at the end. A new method needs an
// entry here to be reachable; the last five entries use shared LuaScript functions and not ones
// defined above.
const LuaScript::MethodEntry kPlayerMethods[] = {
    {"GetAllPlayers", &GetAllPlayers},
    {"GetCount", &GetCount},
    {"GetGameOwner", &GetGameOwner},
    {"IsGameOwner", &IsGameOwner},
    {"GetInvalid", &GetInvalid},
    {"GetFailsafe", &GetFailsafe},
    {"IsFailsafe", &IsFailsafe},
    {"IsValid", &IsValid},
    {"IsSignedIn", &IsSignedIn},
    {"IsSignInPending", &IsSignInPending},
    {"RequestSignIn", &RequestSignIn},
    {"RequestSignInGameOwner", &RequestSignInGameOwner},
    {"SignOutPlayer", &SignOutPlayer},
    {"SignOutAllPlayers", &SignOutAllPlayers},
    {"GetUserIndex", &GetUserIndex},
    {"MarshalToInteger", &MarshalToInteger},
    {"MarshalFromInteger", &MarshalFromInteger},
    {"Debug_GetName", &Debug_GetName},
    {"GetLastKnownPosition", &GetLastKnownPosition},
    {"RegisterSignInCallback", &RegisterSignInCallback},
    {"UnregisterSignInCallback", &UnregisterSignInCallback},
    {"GetPlayerName", &GetPlayerName},
    {"GetPlayerNameToken", &GetPlayerNameToken},
    {"HasProfile", &HasProfile},
    {"IsProfileAccepted", &IsProfileAccepted},
    {"AwardAchievement", &AwardAchievement},
    {"SetAchievementProgress", &SetAchievementProgress},
    {"AwardAvatarAsset", &AwardAvatarAsset},
    {"ShowAchievementsUI", &ShowAchievementsUI},
    {"SetRichPresenceContext", &SetRichPresenceContext},
    {"SetRichPresenceContextForNonPlayers", &SetRichPresenceContextForNonPlayers},
    {"HasRichPresenceContextValue", &HasRichPresenceContextValue},
    {"SetRichPresenceProperty", &SetRichPresenceProperty},
    {"SetRichPresencePropertyForNonPlayers", &SetRichPresencePropertyForNonPlayers},
    {"SetRichPresenceString", &SetRichPresenceString},
    {"SetRichPresenceStringForNonPlayers", &SetRichPresenceStringForNonPlayers},
    {"InitRichPresence", &LuaScript::NoOpMethod},
    {"GetPlayerXUID", &LuaScript::NoOpMethod},
    {"GetRawPlayerNameUnchecked", &LuaScript::NoOpMethod},
    {"IsXUIDValid", &LuaScript::ReturnFalseMethod},
    {"IsIOSPlayerUnderage", &LuaScript::ReturnTrueMethod},
};

// Gives scripts the same 254 that GetUserIndex returns without a player, so they can compare
// against the name and not the number.
const LuaScript::IntegerConstant kPlayerConstants[] = {
    {"NoUserIndex", PlayerAPI::kNoUserIndex},
};

// Every loaded resource of the context into the object's tables.
class NameTableVisitor final : public ResourceEnumerator
{
public:
    // The owner is borrowed. LoadNameTables makes the visitor on its stack and uses it for a
    // single enumeration, so the owner outlives it.
    explicit NameTableVisitor(PlayerAPI* owner) : m_owner(owner) {}
    void VisitResource(const char*, const char*, void* data, ResourceTypeDesc* type) override
    {
        // Every type is passed on without a filter here; MergeResource drops those that are not
        // among its four.
        if (data)
            m_owner->MergeResource(type, data);
    }

private:
    PlayerAPI* m_owner;
};

// table[name] = id for each entry with a name (the last one written wins).
void MergeNamedIds(fTreeMap<SymbolHandle, int32_t>& table, const PlayerAPI::NamedIdRecord* entries, uint32_t count)
{
    // A null list counts as empty, whatever its count says.
    if (!entries)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].name && entries[i].name[0])
            table[SymbolHandle(entries[i].name)] = entries[i].id;
}
} // namespace
} // namespace PlayerMethods

namespace Kestro::LuaScript::API
{
Player::~Player()
{
    // The manager holds a pointer to m_events, a member of this object, so it has to be taken back
    // before the member goes. This needs the manager to be still alive: if it is to go first,
    // SetOwner must drop it beforehand.
    if (m_players)
        m_players->RemoveProfileListener(&m_events);
    m_players = nullptr;
}

// Follows owner, application and view down to the player manager; a null at any step ends with no
// manager. SetOwner(nullptr) is thus the way to stop listening without destroying the object.
void Player::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    PlayerManager* players = view ? view->GetPlayerManager() : nullptr;
    // The same manager again changes nothing, which keeps the listener from being added to it
    // twice.
    if (players == m_players)
        return;
    // Done while m_players still names the old manager; once it is overwritten, that manager could
    // no longer be told to let go of m_events.
    if (m_players)
        m_players->RemoveProfileListener(&m_events);
    m_players = players;
    // The manager reports "joined" for the players already signed in at its next update.
    if (m_players)
        m_players->AddProfileListener(&m_events);
}

// The order of the four slots is the one MergeResource tests against. Once called, m_typesGiven
// keeps LoadNameTables from replacing these types, even if some are null; a null slot matches
// nothing, as MergeResource rejects a null type.
void Player::SetDataTypes(const ResourceTypeDesc* achievements, const ResourceTypeDesc* avatarAssets,
                          const ResourceTypeDesc* contexts, const ResourceTypeDesc* properties)
{
    m_types[0] = achievements;
    m_types[1] = avatarAssets;
    m_types[2] = contexts;
    m_types[3] = properties;
    m_typesGiven = true;
}

// Needs SetOwner to have run, as the resource set is reached through the owner. Without one the
// tables stay as they are.
void Player::Connect()
{
    ScriptAPIOwner* application = Owner() ? Owner()->GetOwner() : nullptr;
    LoadNameTables(application ? application->GetResourceSet() : nullptr);
}

void Player::LoadNameTables(ResourceContext* context)
{
    // The types are resolved before the context is tested, so after a call with a null context
    // MergeResource can still recognise records passed to it directly.
    if (!m_typesGiven)
    {
        m_types[0] = EngineResourceTypes::Find("AchievementData");
        m_types[1] = EngineResourceTypes::Find("AvatarAssetData");
        m_types[2] = EngineResourceTypes::Find("ContextData");
        m_types[3] = EngineResourceTypes::Find("PropertyData");
    }
    if (!context)
        return;
    PlayerMethods::NameTableVisitor visitor(this);
    context->EnumerateResources(visitor, fStringA());
}

// The type decides how the untyped data is cast, so the two must belong together: nothing in the
// data itself is checked against the type.
void Player::MergeResource(const ResourceTypeDesc* type, const void* data)
{
    if (!type || !data)
        return;
    // Achievements and avatar assets share one record layout and differ only in the table they
    // fill.
    if (type == m_types[0] || type == m_types[1])
    {
        const auto* list = static_cast<const NamedIdListRecord*>(data);
        PlayerMethods::MergeNamedIds(type == m_types[0] ? m_achievements : m_avatarAssets, list->entries, list->count);
    }
    else if (type == m_types[2])
    {
        const auto* record = static_cast<const ContextDataRecord*>(data);
        // Contexts without a name have nothing to be looked up by: skipped, like other entries.
        for (uint32_t i = 0; record->contexts && i < record->contextCount; ++i)
        {
            const ContextRecord& c = record->contexts[i];
            if (!c.name || !c.name[0])
                continue;
            // Finds or creates the entry, so a context spread over several resources is combined:
            // if one gives "map" the value "desert" and another "forest", both can be found
            // afterwards. The id is that of the resource merged last.
            Context& context = m_contexts[SymbolHandle(c.name)];
            context.id = c.id;
            PlayerMethods::MergeNamedIds(context.values, c.values, c.valueCount);
        }
        // Outside the loop on purpose: a record may carry strings without having any contexts.
        PlayerMethods::MergeNamedIds(m_strings, record->strings, record->stringCount);
    }
    else if (type == m_types[3])
    {
        const auto* list = static_cast<const PropertyDataRecord*>(data);
        // A property met again is replaced as a whole, id and kind together, so the two always
        // come from the same record.
        for (uint32_t i = 0; list->entries && i < list->count; ++i)
        {
            const PropertyRecord& p = list->entries[i];
            if (p.name && p.name[0])
                m_properties[SymbolHandle(p.name)] = Property{p.id, p.kind};
        }
    }
}

int32_t Player::RegisterSignInCallback(const LuaRef& function)
{
    // Ids start at 1 and rise, so the id order in which Dispatch calls is the order of
    // registration. The counter is unsigned because its increment stays defined on overflow.
    const int32_t id = int32_t(m_nextSignInId++);
    m_signInCallbacks[id] = function;
    return id;
}

// May be called from inside a callback: Dispatch works from its own list of ids and looks each one
// up again, so the removed function is skipped even in the event being delivered.
void Player::UnregisterSignInCallback(int32_t id)
{
    m_signInCallbacks.EraseKey(id);
}

void Player::Dispatch(const char* event, ::Player* player)
{
    // With Lua not started there is no state to call into, so the event is dropped, not kept for
    // later.
    if (m_signInCallbacks.IsEmpty() || !Kestro::LuaManager::IsStarted())
        return;
    // Callbacks may register and unregister callbacks: the ids are taken first, and each is
    // looked up again before its call, so a callback removed meanwhile is not called and one
    // added meanwhile waits for the next event.
    fArray<int32_t> ids;
    for (auto it = m_signInCallbacks.begin(); it != m_signInCallbacks.end(); ++it)
        ids.PushBack(it->key);
    for (int32_t id : ids)
    {
        const LuaRef* found = m_signInCallbacks.FindValue(id);
        if (!found)
            continue;
        // A copy, not a reference into the map: the callback may unregister itself, which destroys
        // the map's entry while the function is still running.
        const LuaRef function = *found;
        // A nil reference is not asked for its state; the main state is used instead. The nil is
        // then pushed and called like a function, so the failure arises inside the protected call.
        lua_State* L = function.Type() != LUA_TNIL ? function.State() : Kestro::LuaManager::MainStateHolder()->State();
        if (function.Type() != LUA_TNIL)
            function.Push(L);
        else
            lua_pushnil(L);
        // The event name and the player must follow the function in this order, and their number
        // must match the 2 given to CallProtected.
        lua_pushstring(L, event);
        LuaPlayer::Push(L, player);
        ::LuaScript::CallProtected(L, 2, "Player sign-in callback");
    }
}

void Player::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Player>(stateHandle->State());
    ::LuaScript::PreloadModule<::Player>(stateHandle->State());
}

void Player::BindModule(lua_State* L, LuaRef table, const char* name)
{
    // Inside this namespace Player means the script class; the application's player type has to be
    // written ::Player, as in RegisterModule, which preloads both.
    BindAs<Player>(L, table, name);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<PlayerAPI>::Register(lua_State* L)
{
    // The class table has to exist before the next two calls, which fill it with the methods and
    // the constants.
    CreateClassTable<PlayerAPI>(L);
    SetMethods(L, PlayerMethods::kPlayerMethods);
    SetIntegerConstants(L, PlayerMethods::kPlayerConstants);
}
