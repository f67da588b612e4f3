// The application as the save system's application.
#include "application/BaseGame.h"

#include "application/UserDataFolders.h"
#include "application/players/PlayerManager.h"
#include "data/save/SavePlayerListeners.h"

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
