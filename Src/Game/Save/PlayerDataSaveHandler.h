// The "GameData" part of player saves: the player's data as the main script's "GameDatabase" turns
// it into a table, stored as one Lua value. Only a ready player saves and loads.
#pragma once

#include "Src/Game/Save/GameDatabaseCalls.h"
#include "data/save/SaveSystemInterfaces.h"

#include <cstdint>

class PlayerDataSaveHandler final : public SaveHandler
{
public:
    static constexpr int64_t kSaveSize = 0xF8000;
    static constexpr uint32_t kFormat = 2;
    // The save record's flag that skips reading.
    static constexpr uint32_t kFlagSkipRead = 1;

    PlayerDataSaveHandler(GameDatabaseCalls* calls, GamePlayers* players) : m_calls(calls), m_players(players) {}

    int64_t GetPreparedSize(const SaveSystemRequest&) override { return kSaveSize; }
    bool HasPreparedData(const SaveSystemRequest&) override { return true; }
    const char* GetName() override { return "GameData"; }
    uint32_t GetVersion() override { return kFormat; }
    // The two queries on the request's flags word: a request with flags set (the player's data
    // is not to be read) accepts a missing part and reads none; one without flags reads the
    // part and fails without it.
    bool OnDataMissing(SaveUser*, const SaveSystemRequest& request) override { return request.flags != 0; }
    bool WantsToSave(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool WantsToLoad(SaveUser*, const SaveSystemRequest& request) override { return request.flags == 0; }
    bool Save(SaveUser* player, const SaveSystemRequest& request, fBinaryStream& stream) override;
    // 1: another format; 2: no ready player or an unreadable value; 0 otherwise.
    int32_t Load(SaveUser* player, const SaveSystemRequest& request, uint32_t format, fBinaryStream& stream) override;

private:
    bool IsReady(SaveUser* player) const { return player && m_players && m_players->IsReady(player); }

    GameDatabaseCalls* m_calls;
    GamePlayers* m_players;
};
