// The player part of player saves.
#include "Src/Game/Save/PlayerDataSaveHandler.h"

#include "data/save/LuaValueSerialiser.h"
#include "data/save/UIStringToken.h"
#include "script/host/LuaStateHolder.h"

// Moves a player's data between the save stream and a Lua table, leaving the script module to
// convert between table and player. Saving asks for the player's key first, since the table is
// requested by key.
bool PlayerDataSaveHandler::Save(SaveUser* player, const SaveSystemRequest&, fBinaryStream& stream)
{
    if (!IsReady(player) || !m_calls || !m_calls->State())
        return false;
    const uint32_t key = m_calls->GetPlayerKey(player);
    LuaRef table = m_calls->SavePlayerToTable(key);
    LuaValueSerialiser::Write(table, stream, nullptr);
    return true;
}

int32_t PlayerDataSaveHandler::Load(SaveUser* player, const SaveSystemRequest& request, uint32_t format, fBinaryStream& stream)
{
    if (format != kFormat)
        return 1;
    if (!IsReady(player) || !m_calls || !m_calls->State())
        return 2;
    // Skipping counts as success, but only for a ready player.
    if (request.flags & kFlagSkipRead)
        return 0;
    Kestro::Lua::lua_State* L = m_calls->State()->State();
    LuaRef table;
    LuaRef::NewTable(table, L);
    LuaValueSerialiser::Context context;
    context.tokenManager = UIStringTokenManager::Get();
    const bool read = LuaValueSerialiser::Read(context, L, table, stream, nullptr);
    // The script is called even after a failed read, then with nil for the table; its returned key
    // is ignored.
    m_calls->LoadPlayerFromTable(player, read ? table : LuaRef());
    return read ? 0 : 2;
}
