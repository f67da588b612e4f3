// The game's component managers.
#include "Src/Game/World/GameWorld.h"

void GameWorld::CreateComponentManagers(ComponentManagerSet& set)
{
    World::CreateComponentManagers(set);
}

WorldScriptInterfaces* GameWorld::CreateScriptInterfaces()
{
    return nullptr;
}

GameScriptAPIs* GameWorld::GetScriptAPIs() const
{
    return nullptr;
}
