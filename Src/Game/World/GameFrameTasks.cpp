// The game's half of each world frame.
#include "Src/Game/World/GameWorld.h"

void GameWorld::AddGameTaskDependencies(WorldFrameCounters&) {}

void GameWorld::RunGameFrameTasks_WhileActive(WorldFrameCounters& counters)
{
    World::RunGameFrameTasks_WhileActive(counters);
}

void GameWorld::RunGameFrameTasks_WhileInactive(FrameGates&) {}

void GameWorld::RunGameComponentActivationTasks() {}
