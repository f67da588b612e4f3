// The game's application: Run drives the game object for the game's own run loop.
#include "GameApplication.h"

#include "StandInGameMain.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <new>

void GameApplication::Run()
{
    StandInReadCommandLineFile();
    StandInGame game;
    m_game = &game;
    game.Run();
    m_game = nullptr;
}

Application* GameApplicationFactory::ConstructApplication(void* storage, uint64_t size)
{
    if (size < sizeof(GameApplication) || reinterpret_cast<uintptr_t>(storage) % alignof(GameApplication) != 0)
        __builtin_trap();
    return new (storage) GameApplication;
}

Application* GameApplicationFactory::NewApplication()
{
    void* mem = MemAllocAligned(16, sizeof(GameApplication));
    return mem ? new (mem) GameApplication : nullptr;
}

void GameApplicationFactory::DeleteApplication(Application* application)
{
    if (!application)
        return;
    application->~Application();
    MemFree(application);
}
