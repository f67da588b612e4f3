// The game's side of the save system: it makes the process's save system, names the three save
// types, registers the park handler for "park" and "prk_auto" and the player handler for
// "player", shows the saving indicator for at least 3 seconds, and stores player settings through
// "GameDatabase" as the player manager's settings provider; it clears its active-player flag when
// the player manager's active player goes. One per application, "RunLoop" only; it advances in
// the main-thread task "SaveManager::Advance" after the worlds' frame tasks.
#pragma once

#include "Src/Game/Save/GameDatabaseCalls.h"
#include "Src/Game/Save/ParkDataSaveHandler.h"
#include "Src/Game/Save/PlayerDataSaveHandler.h"
#include "application/players/PlayerManager.h"
#include "data/save/SaveSystemInterfaces.h"
#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

class SaveSystem;
class fBinaryStream;

class SaveManager final : public SaveSystemHost, private PlayerListener, public PlayerSettingsProvider
{
public:
    static constexpr uint32_t kTypeCount = 3;
    static constexpr float kIndicatorSeconds = 3.0f;
    // The localised text of a title key; empty when there is none.
    using TextLookup = fStringW (*)(void* context, const char* key);

    SaveManager(GamePlayers* players, LuaStateHolder* scriptState);
    ~SaveManager() override;

    // Makes the save system (with the application's view, which may be null) and registers the
    // handlers; the save system points the park handler at the world it saves. With a player
    // manager it registers its player listener and settings provider there, and notes whether
    // the manager has an active player. Shutdown undoes it.
    void Init(SaveSystemApplication* application, PlayerManager* players = nullptr);
    void Shutdown();
    // Set while the player manager's active player has neither signed out nor lost its user.
    bool HasActivePlayer() const { return (m_flags & kFlagActivePlayer) != 0; }
    // The park the park handler uses while the save system names none (the current world).
    void SetCurrentWorldSource(ParkDataSaveHandler::WorldSource source, void* context)
    {
        m_worldSource = source;
        m_worldSourceContext = context;
    }
    void SetTextLookup(TextLookup lookup, void* context)
    {
        m_lookup = lookup;
        m_lookupContext = context;
    }

    // SaveSystemHost.
    uint32_t GetSaveTypeCount() override { return kTypeCount; }
    const char* GetSaveTypeName(uint32_t index) override;
    bool AreAllHandlersRequired(int32_t) override { return false; }
    void OnSaveStarted(int32_t saveType) override;
    void OnAllSavesFinished() override { m_saving = false; }

    static const char* GetSaveTypeTitleKey(uint32_t index);
    fStringW GetSaveTypeTitle(uint32_t index) const;

    // The save system's step, then the indicator's.
    void Advance(float step);
    bool IsSaving() const { return m_saving; }
    bool IsSavingIndicatorShown() const { return m_showIndicator; }

    // Player settings of a user (only user 0 has a player): the table "GameDatabase" makes,
    // written into the stream; false without a player.
    bool SavePlayerSettings(uint32_t userIndex, fBinaryStream& stream, LuaRef& table) override;
    // One Lua value read into a new table; nil and false without a player or on a bad value.
    bool LoadPlayerSettings(uint32_t userIndex, fBinaryStream& stream, LuaRef& table) override;

    SaveSystem* GetSaveSystem() const { return m_saves; }

    ParkDataSaveHandler* GetParkData() const { return m_park; }
    PlayerDataSaveHandler* GetPlayerData() { return &m_playerData; }
    GameDatabaseCalls& Database() { return m_database; }

private:
    static constexpr uint8_t kFlagActivePlayer = 1;
    // PlayerListener: the active player leaving clears the flag.
    void OnPlayerSignedIn(Player*) override {}
    void OnPlayerUserLost(Player* player) override { OnActivePlayerGone(player); }
    void OnPlayerSignedOut(Player* player) override { OnActivePlayerGone(player); }
    void OnActivePlayerGone(Player* player);

    GamePlayers* m_players;
    PlayerManager* m_playerManager = nullptr;
    uint8_t m_flags = 0;
    GameDatabaseCalls m_database;
    PlayerDataSaveHandler m_playerData;
    ParkDataSaveHandler* m_park = nullptr;
    SaveSystem* m_saves = nullptr;

    ParkDataSaveHandler::WorldSource m_worldSource = nullptr;
    void* m_worldSourceContext = nullptr;
    TextLookup m_lookup = nullptr;
    void* m_lookupContext = nullptr;
    bool m_saving = false;
    bool m_showIndicator = false;
    float m_time = 0.0f;
};
