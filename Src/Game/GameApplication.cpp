// The game's application: Run sets the start description, starts the engine core, drives the
// game object for the game's own run loop and shuts the engine core down again.
#include "GameApplication.h"

#include "GameSystemsStart.h"
#include "StandInGameMain.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <new>

namespace
{
void SetStartDescription()
{
    EngineStartDesc& desc = fEngineStartDesc();
    desc.scriptModule = "Game.GameScript";
    desc.applicationName = "Quillmere";
    desc.contentRoots[0] = "\\ovldata\\DevelopmentMain\\Main";
    desc.contentRoots[1] = "\\ovldata\\DevelopmentMain\\KestroMain";
    const uint64_t budgets[EngineStartDesc::kMemoryBudgetCount] = {1073741824, 261095424, 37748736, 8388608};
    for (uint32_t i = 0; i < EngineStartDesc::kMemoryBudgetCount; ++i)
        desc.memoryBudgets[i] = budgets[i];
    desc.mainHeapSize = static_cast<uint32_t>(budgets[0]);
}
} // namespace

void GameApplication::Run()
{
    SetStartDescription();
    EngineCore::Start();
    {
        // The game's own copy of the arguments; it lives on the engine heap, so it goes before
        // the engine core does.
        fArray<fStringA> arguments;
        for (uint32_t i = 0; i < CommandLine::Count(); ++i)
            arguments.PushBack(fStringA(CommandLine::Entries()[i]));
        const bool started = GameSystemsStart::Start();
        StandInGame game;
        if (started)
        {
            m_game = &game;
            game.Run();
            m_game = nullptr;
        }
        GameSystemsStart::Stop();
        if (!started || game.Faults() != 0)
            m_factory->SetExitCode(1);
    }
    EngineCore::Shutdown();
}

Application* GameApplicationFactory::ConstructApplication(void* storage, uint64_t size)
{
    if (size < sizeof(GameApplication) || reinterpret_cast<uintptr_t>(storage) % alignof(GameApplication) != 0)
        __builtin_trap();
    return new (storage) GameApplication(this);
}

Application* GameApplicationFactory::NewApplication()
{
    void* mem = MemAllocAligned(16, sizeof(GameApplication));
    return mem ? new (mem) GameApplication(this) : nullptr;
}

void GameApplicationFactory::DeleteApplication(Application* application)
{
    if (!application)
        return;
    application->~Application();
    MemFree(application);
}
