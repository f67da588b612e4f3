// The game's application: Run sets the start description, starts the engine core, drives the
// game object for the game's own run loop and shuts the engine core down again.
#include "GameApplication.h"

#include "GameSystemsStart.h"
#include "QuillmereGame.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/utilities/SystemError.h"

#include <cstdint>
#include <new>

namespace
{
void SetStartDescription()
{
    EngineStartDesc desc;
    desc.mainHeapSize = 0x40000000;
    desc.secondHeapSize = 0xF900000;
    desc.scriptHeapSizes[0] = 0x2400000;
    desc.startupContentSize = 0x800000;
    desc.applicationName = "Quillmere";
    desc.mainScriptModule = "Game.GameScript";
    fEngineStartDesc() = desc;
}
} // namespace

void GameApplication::Run()
{
    SetStartDescription();
    EngineCore::Initialise();
    SystemError::RegisterTexts();
    {
        // The game's own copy of the arguments; it lives on the engine heap, so it goes before
        // the engine core does.
        fArray<fStringA> arguments;
        for (uint32_t i = 0; i < CommandLine::Count(); ++i)
            arguments.PushBack(fStringA(CommandLine::Entries()[i]));
        const bool started = GameSystemsStart::Start();
        uint32_t faults = 0;
        if (started)
        {
            QuillmereGame* game = new QuillmereGame(arguments);
            m_game = game;
            game->RunLoop();
            m_game = nullptr;
            game->CheckRun();
            faults = game->Faults();
            delete game;
        }
        GameSystemsStart::Stop();
        if (!started || faults != 0)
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
