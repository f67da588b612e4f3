// The application as the save system's application.
#include "application/BaseGame.h"

#include "application/UserDataFolders.h"
#include "application/players/PlayerManager.h"
#include "data/save/SavePlayerListeners.h"
#include "kestro/src/core/files/fFileIO.h"

BaseGame::SaveFace::~SaveFace()
{
    delete m_players;
}

void BaseGame::SaveFace::AddPlayerListener(SavePlayerListener* listener)
{
    PlayerManager* players = m_game->GetPlayerManager();
    if (!listener || !players)
        return;
    if (!m_players)
        m_players = new SavePlayerListeners(*players);
    m_players->Add(listener);
}

void BaseGame::SaveFace::RemovePlayerListener(SavePlayerListener* listener)
{
    if (!m_players)
        return;
    m_players->Remove(listener);
    // The last one gone: nothing of the saves stays on the player manager, which may go next.
    if (m_players->Count() == 0)
    {
        delete m_players;
        m_players = nullptr;
    }
}

void BaseGame::SaveFace::AddPlatformListener(SavePlatformListener* listener)
{
    if (!listener)
        return;
    for (SavePlatformListener* known : m_platform)
        if (known == listener)
            return;
    m_platform.PushBack(listener);
}

void BaseGame::SaveFace::RemovePlatformListener(SavePlatformListener* listener)
{
    m_platform.RemoveAll(listener);
}

SaveUser* BaseGame::SaveFace::GetCurrentPlayer()
{
    PlayerManager* players = m_game->GetPlayerManager();
    return players ? players->GetActivePlayer() : nullptr;
}

fStringA BaseGame::SaveFace::GetUserDataFolder()
{
    return UserDataFolders::GetFolder(UserDataFolders::kApplication);
}

void BaseGame::SaveFace::RaisePlatformEvent(int32_t kind)
{
    const fArray<SavePlatformListener*> listeners(m_platform);
    for (SavePlatformListener* listener : listeners)
    {
        bool present = false;
        for (SavePlatformListener* known : m_platform)
            present |= known == listener;
        if (present)
            listener->OnPlatformEvent(kind);
    }
}

void BaseGame::SaveFace::StorageStep(float step)
{
    if (m_platform.Count() == 0)
    {
        m_looked = false;
        return;
    }
    m_sinceLook += step;
    if (m_looked && m_sinceLook < kSaveStorageLookSeconds)
        return;
    m_sinceLook = 0.0f;
    // A folder's write time moves when an entry is made or removed in it: a save folder made or
    // deleted by anything, this program included.
    fFileInfo info = {};
    const fStringA folder = GetUserDataFolder();
    const int64_t time = folder.Length() && fFileIO::GetFileInfo(folder, &info) && info.valid == 1 ? info.writeTime : 0;
    const bool changed = m_looked && time != m_folderTime;
    m_looked = true;
    m_folderTime = time;
    if (changed)
        RaisePlatformEvent(kSaveStorageChanged);
}
