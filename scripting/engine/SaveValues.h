// The values the save class hands to scripts: save tokens (a copy of a save's identity in a block
// of the state's allocator, one per push, equal when player and descriptor objects are the same),
// operation handles (the operation id in the box itself) and suspension controls (counted sources
// of the save system's suspension list, alive while a script holds them). Script thread only.
#pragma once

#include "application/players/Player.h"
#include "data/save/SaveRequest.h"
#include "data/serialisation/SaveSuspension.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

class SaveSystem;

namespace Kestro::LuaScript::API
{
// The script type of operation handles; never instantiated, the box holds the id.
struct SaveOperationHandle;

class LuaSavesuspensionControl final : public SaveSuspensionSource
{
public:
    enum Kind : int32_t
    {
        Allow = 0,
        Disallow = 1,
        Wait = 2,
        Freeze = 3,
    };

    // Joins the save system's suspension sources (none: answers only). `invalid` is the player
    // that stands for every player; both player fields start as it.
    LuaSavesuspensionControl(SaveSystem* saves, ::Player* invalid);
    ~LuaSavesuspensionControl();
    LuaSavesuspensionControl(const LuaSavesuspensionControl&) = delete;
    LuaSavesuspensionControl& operator=(const LuaSavesuspensionControl&) = delete;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }

    void SuspendAutosave(::Player* player, int32_t saveType, Kind kind);
    void SuspendSave(::Player* player, int32_t saveType);
    void ResumeAutosave();
    void ResumeSave();
    // Leaves the save system's list for good (the save system is going); the control then
    // answers as before but no one asks it.
    void Detach();
    SaveSystem* Saves() const { return m_saves; }

    AutosaveSuspension GetAutosaveSuspension(const SaveUser* user, int32_t saveType) override;
    bool IsSaveSuspended(const SaveUser* user, int32_t saveType) override;

    // Controls alive for one save system, in a list the save class walks when it lets the save
    // system go.
    LuaSavesuspensionControl* next = nullptr;
    LuaSavesuspensionControl** previous = nullptr;

private:
    bool Matches(const SaveUserRef& wanted, const SaveUser* user) const;

    int32_t m_refCount = 0;
    bool m_saveOn = false;
    bool m_autosaveOn = false;
    SaveUserRef m_savePlayer;
    SaveUserRef m_autosavePlayer;
    int32_t m_saveType = -1;
    int32_t m_autosaveType = -1;
    Kind m_kind = Allow;
    SaveUserRef m_invalid;
    SaveSystem* m_saves;
};

namespace SaveValues
{
// A new token holding a copy of the identity.
void PushToken(Kestro::Lua::lua_State* L, const LuaSaveRequest& identity);
// The identity of the token at the index; null for anything else (or an emptied token).
LuaSaveRequest* OptToken(Kestro::Lua::lua_State* L, int index);
void PushOperationHandle(Kestro::Lua::lua_State* L, int32_t operationId);
// The time order of saves: year, month, day, hour, minute, second, nanoseconds (the weekday takes
// no part). A token without a descriptor has no time and comes before every one that has.
bool IsOlder(const LuaSaveRequest& a, const LuaSaveRequest& b);
// The player behind a save user (every user the save system hears of is a player).
inline ::Player* PlayerOf(const SaveUserRef& user)
{
    return static_cast<::Player*>(user.Get());
}
} // namespace SaveValues
} // namespace Kestro::LuaScript::API

namespace LuaScript
{
int CollectSaveToken(Kestro::Lua::lua_State* L);
int CollectSuspensionControl(Kestro::Lua::lua_State* L);
} // namespace LuaScript

KESTRO_LUA_CLASS(LuaSaveRequest, "Kestro::LuaScript::API::SaveToken", &LuaScript::CollectSaveToken);
KESTRO_LUA_CLASS(Kestro::LuaScript::API::SaveOperationHandle, "Kestro::SaveSystem::OperationHandle", nullptr);
KESTRO_LUA_CLASS(Kestro::LuaScript::API::LuaSavesuspensionControl, "Kestro::LuaScript::API::LuaSavesuspensionControl",
                 &LuaScript::CollectSuspensionControl);
