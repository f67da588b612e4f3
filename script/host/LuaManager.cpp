// Script manager: start and shutdown, the time-bounded collection slice with its requests, the
// warning listener's stack traces and the crash-report section.
#include "script/host/LuaManager.h"

#include "application/CrashHandler.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/linkset/fLinkSet.h"
#include "kestro/src/core/log/fDebugMessageChannel.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformClock.h"
#include "script/host/LuaAllocator.h"
#include "script/host/LuaGCCommand.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"
#include "script/host/values/ValueClasses.h"
#include "kestro/src/core/files/fBinaryStream.h"

#include <cstdio>
#include <cstring>
#include <new>

// The script manager's channel, from the program's channel table.
KESTRO_LOG_CHANNEL_EXTERN(g_logLuaManager);
KESTRO_LOG_CHANNEL(g_logLuaManager, "LuaManager");

using namespace Kestro::Lua;

namespace
{
struct GCRequest
{
    uint32_t budget;  // microseconds; 0 = free entry
    uint32_t generation;
};

// Virtual, decommit on free, no growth, released whole; the low bits mark the heap-debugging build.
constexpr uint32_t kHeapFlags = 0x090C0000u;
constexpr uint32_t kDebugHeapFlags = 0x090C000Fu;

class LuaErrorLogListener final : public fLinkSet
{
public:
    void Notify(fLinkNotifyArgs& args) override;
    fDebugMessageChannel* channel = nullptr;
};

class LuaManagerCrashSection final : public CrashDumpSection
{
public:
    void WriteCrashDumpSection(fBinaryStream& stream) override;
};

uint32_t g_startUses = 0;
fDebugMessageChannel* g_channel = nullptr;
fHeap* g_heap = nullptr;
bool g_ownsHeap = false;
LuaAllocator* g_allocator = nullptr;
LuaStateHolder* g_main = nullptr;
uint64_t g_timeUsed = 0;
bool g_cycleFinished = false;
// Raised by 1 whenever a collection cycle of the main state ends, by any of the operations here.
uint32_t g_completedCycles = 0;
fArray<GCRequest> g_requests;
LuaErrorLogListener* g_listener = nullptr;
LuaGCCommand* g_command = nullptr;
LuaManagerCrashSection* g_crashSection = nullptr;
int64_t g_gameThread = -1;

uint64_t Now()
{
    return fPlatformClock().Counter();
}

void LuaErrorLogListener::Notify(fLinkNotifyArgs& args)
{
    const fDebugMessage* m = static_cast<const fDebugMessage*>(args.data);
    if (!m || !(m->kind == 1 || m->level <= 6))
        return;
    // Messages from other threads print nothing: script state is the game thread's alone.
    if (!g_main || fGetUniqueThreadNumber() != g_gameThread)
        return;
    LuaStateHolder* holder = g_main;
    holder->AddRef();
    Kestro::LuaManager::PrintStackTrace(holder);
    holder->Release();
}

void WriteText(fBinaryStream& stream, const char* text, size_t n)
{
    if (n)
        stream.Write(text, n);
}

void LuaManagerCrashSection::WriteCrashDumpSection(fBinaryStream& stream)
{
    static const char kBegin[] = "***BEGIN Kestro::LuaManager CrashDump Handler***\n";
    static const char kEnd[] = "\n***END Kestro::LuaManager CrashDump Handler***\n";
    WriteText(stream, kBegin, sizeof kBegin - 1);
    fStringA text;
    LuaScript::AppendAllCallStacks(&text);
    text.AppendCString("\n");
    LuaScript::AppendCoroutineCallStacks(&text);
    WriteText(stream, text.CStr(), text.Length());
    WriteText(stream, kEnd, sizeof kEnd - 1);
}
} // namespace

namespace Kestro
{
void LuaManager::Start(uint32_t heapSize, const LuaManagerSettings& settings)
{
    if (g_startUses++ == 0)
    {
        ScriptModules::RegisterType();
        g_channel = new fDebugMessageChannel("LuaDebug", 3);
    }
    g_heap = new fHeap(heapSize, nullptr, fHeapDebugging() ? kDebugHeapFlags : kHeapFlags);
    g_ownsHeap = false;
    void* block = MemAllocAligned(16, sizeof(LuaAllocator));
    g_allocator = ::new (block) LuaAllocator(g_heap);

    g_heap->Lock().Lock();
    g_gameThread = fGetUniqueThreadNumber();
    g_allocator->SetHeapCore(&g_heap->Core());

    g_main = new LuaStateHolder(g_allocator);
    g_main->AddRef();
    LuaStateHolder::CreateParams params;
    params.allocator = g_allocator;
    params.heap = g_heap;
    params.weakLoaded = true;
    g_main->CreateState(params);
    g_main->SetSymbolSource(settings.symbolSource);

    lua_State* L = g_main->State();
    if (settings.gcPause > 0)
        lua_gc(L, LUA_GCSETPAUSE, settings.gcPause);
    if (settings.gcStepMultiplier > 0)
        lua_gc(L, LUA_GCSETSTEPMUL, settings.gcStepMultiplier < 40 ? 40 : settings.gcStepMultiplier);
    LuaScript::PreloadValueClasses(L);

    g_ownsHeap = true;
    if (!g_listener)
        g_listener = new LuaErrorLogListener();
    if (settings.services)
        g_command = new LuaGCCommand(*settings.services, g_main);
    if (CrashHandler::IsInstalled())
    {
        g_crashSection = new LuaManagerCrashSection();
        CrashHandler::AddSection(g_crashSection);
    }
}

void LuaManager::Shutdown()
{
    if (!g_main)
    {
        fLogError(g_logLuaManager, "LuaManager", "Shutdown without a started script manager");
        return;
    }
    // The manager holds the script heap's lock for the thread that started it: shutting down on
    // another thread would unlock a lock it does not own.
    if (fGetUniqueThreadNumber() != g_gameThread)
    {
        fLogError(g_logLuaManager, "LuaManager", "Shutdown off the game thread refused; the script manager stays up");
        return;
    }
    g_requests.Clear();
    g_requests.SetCapacity(0);
    delete g_command;
    g_command = nullptr;
    ScriptModules::ReleaseUnloaded(g_main->State());
    const int32_t otherReferences = g_main->RefCount() - 1;
    g_main->Release();
    g_main = nullptr;

    if (otherReferences > 0)
    {
        // The state is still open and allocates through the allocator on this heap: both stay,
        // with the heap's lock, until the process ends rather than be freed under the state.
        fLogError(g_logLuaManager, "LuaManager",
                  "Shutdown with %d references to the main script state left; its heap is kept", otherReferences);
        g_allocator = nullptr;
        g_heap = nullptr;
    }
    else
    {
        g_allocator->SetHeapCore(nullptr);
        g_heap->Lock().Unlock();
        g_allocator->~LuaAllocator();
        MemFree(g_allocator);
        g_allocator = nullptr;
        if (g_ownsHeap)
            delete g_heap;
    }
    g_heap = nullptr;
    g_ownsHeap = false;
    g_gameThread = -1;
    frLuaValueImpl::ReleasePoolIfIdle();

    if (--g_startUses == 0)
    {
        if (g_listener && g_listener->channel == g_channel)
            g_listener->channel = nullptr;
        delete g_channel;
        g_channel = nullptr;
        ScriptModules::UnregisterType();
    }
    if (g_listener)
    {
        if (g_listener->channel)
            g_listener->Unlink(g_listener->channel);
        delete g_listener;
        g_listener = nullptr;
    }
    if (g_crashSection)
    {
        if (CrashHandler::IsInstalled())
            CrashHandler::RemoveSection(g_crashSection);
        delete g_crashSection;
        g_crashSection = nullptr;
    }
}

bool LuaManager::IsStarted()
{
    return g_main != nullptr;
}

uint32_t LuaManager::SliceBudgetMicroseconds()
{
    uint32_t budget = kMinimumSliceMicroseconds;
    for (const GCRequest& r : g_requests)
        if (r.budget > budget)
            budget = r.budget;
    return budget;
}

void LuaManager::GCTimeSlice()
{
    // The frame-loop task has Main affinity, so the frame always ends on the starting thread;
    // collecting anywhere else would run the state without the heap's lock.
    if (!g_main || fGetUniqueThreadNumber() != g_gameThread)
    {
        fLogError(g_logLuaManager, "LuaManager", "Collection slice off the game thread skipped");
        return;
    }
    const uint64_t ticks = uint64_t(SliceBudgetMicroseconds()) * fPlatformClock().CounterFrequency() / 1000000u;
    if (g_timeUsed < ticks && !g_cycleFinished)
        RunGCSteps(ticks - g_timeUsed);
    g_timeUsed = 0;
    g_cycleFinished = false;
}

void LuaManager::RunGCSteps(uint64_t limitTicks)
{
    LuaStateHolder* holder = g_main;
    holder->AddRef();
    lua_State* state = holder->State();
    uint64_t last = Now();
    uint64_t sum = 0;
    bool idle = false;
    do
    {
        if (lua_gc(state, LUA_GCSTEP, 2))
        {
            g_cycleFinished = true;
            ++g_completedCycles;
        }
        else
        {
            // Between cycles the step only pays 2 KB of the pause's debt and collects nothing;
            // paying the whole pause off here would run a full cycle every frame on an idle heap.
            // The slice ends, and the next frame's first step pays the next 2 KB.
            idle = lua_gcpaused(state) != 0;
        }
        const uint64_t now = Now();
        sum += now - last;
        last = now;
    } while (sum < limitTicks && !g_cycleFinished && !idle);
    g_timeUsed += sum;
    holder->Release();
}

bool LuaManager::GCStep()
{
    if (g_cycleFinished)
        return true;
    const uint64_t start = Now();
    g_cycleFinished = lua_gc(g_main->State(), LUA_GCSTEP, 8) != 0;
    g_completedCycles += g_cycleFinished ? 1 : 0;
    g_timeUsed += Now() - start;
    return g_cycleFinished;
}

uint32_t LuaManager::CompletedCycles()
{
    return g_completedCycles;
}

void LuaManager::CollectStep()
{
    if (g_main && lua_gc(g_main->State(), LUA_GCSTEP, 8))
        ++g_completedCycles;
}

void LuaManager::FullCollections(uint32_t count)
{
    for (uint32_t i = 0; g_main && i < count; ++i)
    {
        lua_gc(g_main->State(), LUA_GCCOLLECT, 0);
        ++g_completedCycles;
    }
}

uint64_t LuaManager::AddGCTimeRequest(uint32_t microseconds)
{
    uint64_t index = 0;
    while (index < g_requests.Count() && g_requests[index].budget != 0)
        ++index;
    if (index == g_requests.Count())
        g_requests.PushBack(GCRequest{0, 0});
    g_requests[index].budget = microseconds;
    return (uint64_t(g_requests[index].generation) << 16) | index;
}

void LuaManager::RemoveGCTimeRequest(uint64_t handle)
{
    if ((handle & 0xFFFFFFFFu) == 0xFFFFFFFFu)
        return;
    const uint64_t index = handle & 0xFFFF;
    // Past the array (also after shutdown freed it) a handle is stale like any other.
    if (index >= g_requests.Count())
        return;
    GCRequest& r = g_requests[index];
    if ((handle >> 16) != r.generation)
        return;
    r.budget = 0;
    r.generation = (r.generation + 1) & 0xFFFF;
}

uint64_t LuaManager::TimeUsedThisFrame()
{
    return g_timeUsed;
}

bool LuaManager::CycleFinishedThisFrame()
{
    return g_cycleFinished;
}

void LuaManager::PrintStackTrace(LuaStateHolder* holder)
{
    lua_State* best = nullptr;
    uint32_t bestStamp = 0;
    auto consider = [&](lua_State* t) {
        if (lua_status(t) != LUA_OK)
            return;
        const uint32_t stamp = LuaStateHolder::CallStamp(t);
        if (!best || stamp > bestStamp)
        {
            best = t;
            bestStamp = stamp;
        }
    };
    consider(holder->State());
    for (lua_State* t : holder->RegisteredThreads())
        consider(t);
    if (!best)
        return;
    fStringA text;
    LuaScript::AppendCallStack(best, text);
    if (text.IsEmpty())
        return;
    fLogWriteLine("Lua stack trace:");
    LuaScript::WriteLines(text);
    fLogWriteLine("(end of Lua stack trace)");
}

LuaStateHolder* LuaManager::MainStateHolder()
{
    return g_main;
}

LuaAllocator* LuaManager::Allocator()
{
    return g_allocator;
}

fHeap* LuaManager::Heap()
{
    return g_heap;
}

fLinkSet* LuaManager::ErrorLogListener()
{
    return g_listener;
}

void LuaManager::LinkErrorListener(fDebugMessageChannel* channel)
{
    if (!g_listener || g_listener->channel == channel)
        return;
    if (g_listener->channel)
        g_listener->Unlink(g_listener->channel);
    g_listener->channel = channel;
    if (channel)
        g_listener->Link(channel);
}

fDebugMessageChannel* LuaManager::DebugChannel()
{
    return g_channel;
}
} // namespace Kestro
