// api.save: save, load and delete requests with their completion callbacks, exception and
// autosave callbacks heard from the save system's frame step, listings of existing saves as
// tokens, token queries, autosaves and suspension controls. The object listens to the owner
// application's save system while it is owned; the callbacks run on the main script state inside
// the save system's step, each protected (a failing one is logged and counts as not handling
// its failure). Script thread only.
#pragma once

#include "application/players/Player.h"
#include "data/save/SaveSystemInterfaces.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaAPI.h"
#include "scripting/engine/SaveValues.h"

#include <cstdint>

class PlayerManager;
class SaveSystem;

namespace Kestro::LuaScript::API
{
class Save : public LuaAPI
{
public:
    static constexpr int32_t kNoAutosaveSlotSelected = -1;
    static constexpr int32_t kSortMostRecentFirst = 1;
    static constexpr int32_t kSortOldestFirst = 2;
    // The save type whose finished operations reach the autosave callbacks ("prk_auto").
    static constexpr int32_t kAutosaveCallbackType = 3;

    struct Callback
    {
        int32_t id;
        LuaRef function;
    };

    Save() : m_listener(this) {}
    // Leaves the save system (listener and every live suspension control) first.
    ~Save() override;
    // Caches the owner application's save system and player manager and listens to the saves.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // A world whose serialisation service the save system was pointed at is going: the save
    // system is pointed at none, so no operation reaches the service after it.
    void OnWorldDestroyed(const void* world) override;

    // Points the save system at the context world's serialisation service (none without one).
    void SetTargetWorldSerialisation();
    SaveSystem* Saves() const { return m_saves; }
    PlayerManager* Players() const { return m_players; }
    // The invalid player (null without a player manager).
    ::Player* Invalid() const;
    // The player argument at i, or the invalid player.
    ::Player* PlayerArgument(const ::LuaScript::ArgumentContext& ctx, int i) const;
    SaveOperationListener* Listener() { return &m_listener; }

    int32_t AddCallback(fArray<Callback>& list, int32_t& nextId, const LuaRef& function);
    static void RemoveCallback(fArray<Callback>& list, int32_t id);
    fArray<Callback>& ExceptionCallbacks() { return m_exceptionCallbacks; }
    fArray<Callback>& AutosaveCallbacks() { return m_autosaveCallbacks; }
    int32_t& NextExceptionId() { return m_nextExceptionId; }
    int32_t& NextAutosaveId() { return m_nextAutosaveId; }
    // Stores the completion callback of an accepted operation (an existing entry stays).
    void KeepCompletion(int32_t operationId, const LuaRef& function);
    uint64_t PendingCompletions() const { return m_completions.Size(); }
    // A new control joined to the save system; null when it cannot be made.
    LuaSavesuspensionControl* CreateSuspensionControl();

    // The operation table of a request: "operation" (when id is not null), "exception" (when
    // given), "player", "requesttype", "userdata", "save"; left on the stack.
    static void PushOperationTable(Kestro::Lua::lua_State* L, const int32_t* operationId, const char* exception,
                                   const SaveSystemRequest& request);

private:
    void OnCompleted(int32_t operationId, const SaveSystemRequest& request);
    void OnFailed(int32_t operationId, int32_t error, const SaveSystemRequest& request);
    bool DeliverResult(Kestro::Lua::lua_State* L, int top, int32_t operationId, const char* errorName, const SaveSystemRequest& request);
    void LeaveSaveSystem();

    class Operations final : public SaveOperationListener
    {
    public:
        explicit Operations(Save* owner) : m_owner(owner) {}
        void OnOperationFailed(int32_t operationId, int32_t error, const SaveSystemRequest& request) override
        {
            m_owner->OnFailed(operationId, error, request);
        }
        void OnOperationSucceeded(int32_t operationId, const SaveSystemRequest& request) override
        {
            m_owner->OnCompleted(operationId, request);
        }

    private:
        Save* m_owner;
    };

    Operations m_listener;
    fArray<Callback> m_exceptionCallbacks;
    int32_t m_nextExceptionId = 1;
    fTreeMap<uint32_t, LuaRef> m_completions;
    fArray<Callback> m_autosaveCallbacks;
    int32_t m_nextAutosaveId = 1;
    SaveSystem* m_saves = nullptr;
    PlayerManager* m_players = nullptr;
    // Live controls made for m_saves.
    LuaSavesuspensionControl* m_controls = nullptr;
    // The world whose serialisation service the save system was last pointed at.
    const void* m_targetWorld = nullptr;
};

// The listing, token and autosave methods (SaveListingAPI.cpp).
namespace SaveListingMethods
{
int GetExistingSaves(Kestro::Lua::lua_State* L);
int IsSaveToken(Kestro::Lua::lua_State* L);
int GetSaveUser(Kestro::Lua::lua_State* L);
int GetSaveType(Kestro::Lua::lua_State* L);
int GetSaveCustomName(Kestro::Lua::lua_State* L);
int GetModifiedTimeAsTable(Kestro::Lua::lua_State* L);
int GetNumAutosaveSlotsForType(Kestro::Lua::lua_State* L);
int SetAutosave(Kestro::Lua::lua_State* L);
int SetNewAutosave(Kestro::Lua::lua_State* L);
int GetAutosave(Kestro::Lua::lua_State* L);
int UnsetAutosave(Kestro::Lua::lua_State* L);
int RequestAutosave(Kestro::Lua::lua_State* L);
int ResetAutosaveTimer(Kestro::Lua::lua_State* L);
int CombineAndSortSaveTokens(Kestro::Lua::lua_State* L);
} // namespace SaveListingMethods

namespace SaveOptions
{
// Walks the table at `index` (nothing for anything else) in traversal order, handing each key's
// text and the value's stack index to `visit`. String keys always count; number keys count as
// their text only with `numberKeys`; other keys are skipped.
template <class Visit>
void Walk(Kestro::Lua::lua_State* L, int index, bool numberKeys, Visit&& visit);
// A custom name value: a string (empty gives no name) or a string token's text narrowed unit by
// unit; false for anything else.
bool ReadCustomName(Kestro::Lua::lua_State* L, int index, fStringA& out);
} // namespace SaveOptions
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Save, "Kestro::LuaScript::API::Save", nullptr);

#include "scripting/engine/SaveOptions.inl"
