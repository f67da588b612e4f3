// The game's entry: GameMain on "RunLoop".
#include "Src/Game/Application/GameMain.h"

#include "Src/Game/Application/GameApplication.h"
#include "Src/Game/Application/GameMountConfig.h"
#include "Src/Game/Application/GameSystemsStart.h"
#include "Src/Game/Application/QuitSignals.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/utilities/SystemError.h"

#include <new>

namespace
{
// Starts the engine, runs the game on it and takes both down again in reverse. Run publishes the
// start description and mount configuration, starts the engine core, then builds the application
// and drives it to its end. While the loop runs, m_game points at the application, and Forward
// passes host notifications through it. A failed start or a counted fault becomes exit code 1 in
// the factory, which also makes and destroys the entry object.
const char* const kStartupArchives[2] = {"\\ovldata\\GameMain\\Main", "\\ovldata\\GameMain\\Localised\\Sku"};
} // namespace

namespace GameStart
{
EngineStartDesc Description()
{
    EngineStartDesc desc;
    // The sizes are in bytes: 1 GiB here, then 36 MiB for the first script heap and 8 MiB for
    // start-up content.
    desc.mainHeapSize = 1073741824u;
    desc.scriptHeapSizes[0] = 37748736u;
    desc.startupContentSize = 8388608u;
    desc.applicationName = "Quillmere";
    desc.mainScriptModule = "Game.GameScript";
    // The description keeps a pointer to the array, which has static storage and so outlives it;
    // the count below must match its length.
    desc.startupContentFolders = kStartupArchives;
    desc.startupContentFolderCount = 2;
    return desc;
}

void Start()
{
    // The description and the mount configuration are set before Initialise so that they are in
    // place when the engine core starts.
    fEngineStartDesc() = Description();
    fEngineMountConfig() = &GameMountConfig::Instance();
    EngineCore::Initialise();
    SystemError::RegisterTexts();
}
} // namespace GameStart

void GameEntry::Forward(uint32_t which, uint64_t a, uint64_t b)
{
    if (GameApplication* game = m_game)
        game->HostNotify(which, a, b);
}

void GameEntry::Run()
{
    // Ctrl-C and termination requests quit through the game's quit sequence (main installed the
    // handlers first; a signal before the application runs is seen at its first frame).
    QuitSignals::Install();
    GameStart::Start();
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
            GameApplication* game = new (std::nothrow) GameApplication(arguments);
            if (game)
            {
                game->CreateSaveManager();
                m_game = game;
                game->RunLoop();
                // Cleared before FinishRun, so notifications are dropped while the application
                // winds down.
                m_game = nullptr;
                game->FinishRun();
                // Read before the delete below, since the count belongs to the application.
                faults = game->Faults();
                game->DestroySaveManager();
                delete game;
            }
            else
                faults = 1;
        }
        // Runs after a failed Start too, as that function's contract asks.
        GameSystemsStart::Stop();
        if (!started || faults != 0)
            m_factory->SetExitCode(1);
    }
    EngineCore::Shutdown();
    QuitSignals::Remove();
}

Application* GameEntryFactory::ConstructApplication(void* storage, uint64_t size)
{
    if (size < sizeof(GameEntry) || reinterpret_cast<uintptr_t>(storage) % alignof(GameEntry) != 0)
        __builtin_trap();
    return new (storage) GameEntry(this);
}

Application* GameEntryFactory::NewApplication()
{
    void* mem = MemAllocAligned(16, sizeof(GameEntry));
    return mem ? new (mem) GameEntry(this) : nullptr;
}

void GameEntryFactory::DeleteApplication(Application* application)
{
    if (!application)
        return;
    // The storage came from MemAllocAligned, so the destructor is called by hand and the block
    // freed separately.
    application->~Application();
    MemFree(application);
}
