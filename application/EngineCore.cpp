// Engine core start and shutdown on the game thread. The engine heap lives in static storage
// and belongs to the memory system once registered: the memory system's shutdown destroys it.
#include "application/EngineCore.h"

#include "application/CrashHandler.h"
#include "application/EngineStartDesc.h"
#include "application/UserDataFolders.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/memory/fStaticPool.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/files/fUserFolders.h"
#include "kestro/src/core/utilities/LocalisedStringTable.h"
#include "kestro/src/core/utilities/SystemError.h"
#include "application/BaseGameLog.h"

#include <cstdlib>
#include <new>

KESTRO_LOG_CHANNEL(g_logBaseGame, "BaseGame");

namespace
{
// Virtual, with small-block pages; the low bits and 0x2000000 mean nothing to the heap.
constexpr uint32_t kMainHeapFlags = 0x604000F;
constexpr size_t kSymbolPoolSize = 1048576;
constexpr uint64_t kCommandLineFileBlock = 65536;

alignas(fHeap) unsigned char g_mainHeapStorage[sizeof(fHeap)];
fHeap* g_mainHeap = nullptr;
// What this start took, so that the shutdown gives back exactly that.
bool g_tookPlatformUse = false;
bool g_startedSmallBlocks = false;
// Written on the game thread by the start and the shutdown only.
uint32_t g_systemErrorUses = 0;
uint32_t g_platformFileUses = 0;
constexpr const char* kMakerName = "Orvane";

bool ReadWholeFile(const fStringA& path)
{
    fFile file(path, FileOpenRead, kCommandLineFileBlock);
    if (!file.Open())
        return false;
    bool stored = false;
    const int64_t size = file.GetSize();
    // The text block is the store's input only: the store copies the words it keeps.
    char* text = size >= 0 ? static_cast<char*>(MemAllocAligned(16, static_cast<size_t>(size) + 1)) : nullptr;
    if (text && file.Read(text, static_cast<uint64_t>(size)) == size)
    {
        text[size] = 0;
        // Line ends and tabs separate words as spaces do: a file written in an editor ends its
        // last word with a line feed, which would otherwise become part of that word.
        for (int64_t i = 0; i < size; ++i)
            if (text[i] == '\n' || text[i] == '\r' || text[i] == '\t')
                text[i] = ' ';
        CommandLine::StoreString(text);
        stored = true;
    }
    MemFree(text);
    file.Close();
    return stored;
}
} // namespace

namespace EngineCore
{
void Initialise()
{
    const EngineStartDesc& desc = fEngineStartDesc();
    if (getenv("IsBuildMachine"))
        fFrameStatisticsFlag() = 1;
    SymbolTable::SetGlobalPoolSize(kSymbolPoolSize);

    if (desc.mainHeapSize != 0)
    {
        PlatformCore::AddUse();
        g_tookPlatformUse = true;
        fMemorySystem& memory = fMemorySystem::Startup();
        if (!MainHeap())
        {
            g_mainHeap = new (g_mainHeapStorage) fHeap(desc.mainHeapSize, nullptr, kMainHeapFlags);
            g_mainHeap->ThreadCache().Enable(*g_mainHeap);
            memory.SetDefaultHeap(g_mainHeap);
        }
    }

    if (desc.smallBlockCount != 0)
    {
        uint32_t sizes[EngineStartDesc::kMaxSmallBlockSizes];
        const uint32_t n = desc.smallBlockCount < EngineStartDesc::kMaxSmallBlockSizes
                               ? static_cast<uint32_t>(desc.smallBlockCount)
                               : EngineStartDesc::kMaxSmallBlockSizes;
        for (uint32_t i = 0; i < n; ++i)
            sizes[i] = desc.smallBlockSizes[i] > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(desc.smallBlockSizes[i]);
        SmallBlockInit(sizes, n);
        g_startedSmallBlocks = true;
    }

    fFileIO::Initialise(fEngineMountConfig());
    SymbolTable::CreateGlobal();
    if (!SymbolTable::Global())
        fLogBaseGameError("EngineCore::Initialise: the global symbol table could not be created");
    LocalisedStringTable::CreateGlobal();
    // The texts themselves come from the game's start-up (SystemError::RegisterTexts); until
    // then a report shows the fallback texts.
    if (g_systemErrorUses++ == 0)
        SystemError::Init(LocalisedStringTable::Global());
    if (g_platformFileUses++ == 0)
    {
        fFileIO::Initialise(nullptr);
        fSetUserFolderState(new (std::nothrow) fUserFolderState);
        // Without the user folders mounted the start goes on; nothing reads the result.
        fFileIO::StartPlatform();
    }
    InitUserFolders(kMakerName, desc.applicationName);
    // Scanned before "commandline.txt" is read: the file cannot move the crash reports.
    CrashHandler::InstallFromCommandLine(desc.applicationName);
    ReadCommandLineFile();
}

void Shutdown()
{
    UserDataFolders::Shutdown();
    if (g_platformFileUses > 0 && --g_platformFileUses == 0)
    {
        fFileIO::StopPlatform();
        delete fGetUserFolderState();
        fSetUserFolderState(nullptr);
        fFileIO::Shutdown();
    }
    // Before the static pools are cleared: the registry gives its map nodes back to their pool.
    if (g_systemErrorUses > 0 && --g_systemErrorUses == 0)
        SystemError::Shutdown();
    // The table holds symbol handles, so it goes before the symbol table.
    LocalisedStringTable::DestroyGlobal();
    SymbolTable::ReleaseGlobal();
    fFileIO::Shutdown();
    // Pools built before the memory system give their chunks back while the heaps still exist.
    fClearStaticPools();
    CrashHandler::Uninstall();
    if (g_startedSmallBlocks)
    {
        SmallBlockShutdown();
        g_startedSmallBlocks = false;
    }
    if (g_tookPlatformUse)
    {
        // Whatever is still out on the engine heap now is lost with it: a leak of the engine or
        // the game, or an object that outlives the engine core.
        if (fHeap* heap = MainHeap())
        {
            if (const uint64_t left = heap->CurrentBytes())
                fLogBaseGameWarn("EngineCore::Shutdown: %llu bytes still allocated on the engine heap",
                             static_cast<unsigned long long>(left));
        }
        g_tookPlatformUse = false;
        PlatformCore::Shutdown();
        // The last platform core use took the memory system, and the engine heap with it.
        if (PlatformCore::UseCount() == 0)
            g_mainHeap = nullptr;
    }
}

uint32_t SystemErrorUseCount() { return g_systemErrorUses; }
uint32_t PlatformFileUseCount() { return g_platformFileUses; }

fHeap* MainHeap()
{
    // A memory system rebuilt after a shutdown no longer has the heap: it went with the old one.
    fMemorySystem* memory = fMemorySystem::Get();
    return memory && g_mainHeap && memory->DefaultHeap() == g_mainHeap ? g_mainHeap : nullptr;
}

bool ReadCommandLineFile()
{
    const fStringA relative("commandline.txt");
    if (fFileIO::FileExists(relative))
        return ReadWholeFile(relative);
    const fStringA config = GetUserDataFolder(UserDataFolders::kConfig);
    if (config.IsEmpty())
        return false;
    fStringA path(config);
    path.AppendCString("commandline.txt");
    return ReadWholeFile(path);
}
} // namespace EngineCore

uint8_t& fFrameStatisticsFlag()
{
    static uint8_t s_flag = 0;
    return s_flag;
}
