// Window thread, game thread start and posted calls. The done event of a posted call is the
// only ordering between its poster and the window thread.
#include "kestro/src/core/startup/RunLoop.h"

#include "kestro/src/core/startup/StartupClassPools.h"

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/Thread.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fThreadTable.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/platform/PlatformClock.h"
#include "kestro/src/platform/PlatformManualEvent.h"
#include "kestro/src/platform/PlatformSync.h"
#include "kestro/src/platform/ThreadMessageQueue.h"

#include <sched.h>
#include <unistd.h>

// One call posted to the window thread; one reference travels with the message, one with the
// handle. Destroyed at the last release.
class WindowThreadCall
{
public:
    std::atomic<int32_t> refs{0};
    fDelegate* call = nullptr;
    PlatformManualEvent done;
    uint8_t flag = 1;
    std::atomic<bool> ran{false};

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            if (call)
                call->DestroyAndFree();
            this->~WindowThreadCall();
            MemFree(this);
        }
    }
};

namespace
{
std::atomic<int64_t> g_windowThreadNumber{0};
std::atomic<uint32_t> g_windowThreadId{0};
std::atomic<int32_t> g_platformUses{0};
// Set by the game thread after its last work, before the post that wakes the pump: the pump
// stops waiting from then on. The thread's Done flag comes a moment after that post (its
// unregistration), so a pump that woke for the post and still saw the thread running would
// otherwise sleep out a whole 100 ms wait before the join.
std::atomic<bool> g_gameThreadFinished{false};
uint64_t g_pageSize = 4096;
uint64_t g_counterFrequency = 0;

// The game thread's creation heap: 1024 bytes to start, flags that the heap does not interpret.
constexpr size_t kCreationHeapSize = 1024;
constexpr uint32_t kCreationHeapFlags = 0xF;

void RunLoopThreadMain(Thread* thread)
{
    auto* app = static_cast<Application*>(thread->userData);
    app->OnThreadStart(thread);
    app->OnThreadInit();
    app->Run();
    app->OnThreadExit();
    g_gameThreadFinished.store(true, std::memory_order_release);
    // Wakes the pump rather than leaving it to its next 100 ms wait.
    fThreadMessages::Post(g_windowThreadId.load(), 0, 0, 0);
}

void HandlePostedCall(WindowThreadCall* call)
{
    if (call->call)
        call->call->Invoke();
    call->ran.store(true, std::memory_order_release);
    call->done.Set();
    call->Release();
}
}

WindowThreadCallHandle& WindowThreadCallHandle::operator=(WindowThreadCallHandle&& other) noexcept
{
    if (this != &other)
    {
        Reset();
        m_call = other.m_call;
        other.m_call = nullptr;
    }
    return *this;
}

bool WindowThreadCallHandle::Wait()
{
    if (!m_call)
        return true;
    m_call->done.Wait();
    // The window thread lets go of its reference right after it signals. Waiting for that makes
    // this handle the record's last holder, so the record (and the call's copy, both on the
    // caller's heap) is freed by the waiter's Reset and not later on the window thread. The shared
    // out-of-memory record keeps a huge count and is never freed, so it is not waited for.
    if (m_call->refs.load(std::memory_order_acquire) < (1 << 29))
        while (m_call->refs.load(std::memory_order_acquire) > 1)
            sched_yield();
    return m_call->ran.load(std::memory_order_acquire);
}

void WindowThreadCallHandle::Reset()
{
    if (m_call)
        m_call->Release();
    m_call = nullptr;
}

void RegisterWindowThread()
{
    const int64_t self = fGetUniqueThreadNumber();
    int64_t current = g_windowThreadNumber.load();
    while (!g_windowThreadNumber.compare_exchange_weak(current, self))
    {
    }
    g_windowThreadId.store(fThreadMessages::CurrentThreadId());
    fThreadMessages::EnsureQueue();
}

bool IsWindowThread()
{
    return g_windowThreadNumber.load() == fGetUniqueThreadNumber();
}

WindowThreadCallHandle RunOnWindowThread(const fDelegate* call)
{
    if (IsWindowThread())
    {
        if (call)
            const_cast<fDelegate*>(call)->Invoke();
        return WindowThreadCallHandle();
    }
    void* mem = MemAllocAligned(16, sizeof(WindowThreadCall));
    if (!mem)
    {
        // Out of memory: a shared record that is never freed and always reads "not run".
        static WindowThreadCall* const s_failed = [] {
            static WindowThreadCall failed;
            failed.refs.store(1 << 30);
            failed.done.Set();
            return &failed;
        }();
        s_failed->AddRef();
        return WindowThreadCallHandle(s_failed);
    }
    auto* record = new (mem) WindowThreadCall;
    record->call = call ? call->Clone() : nullptr;
    if (call && !record->call)
    {
        // The copy for the window thread could not be made: nothing is posted and the waiter
        // reads "not run", as for an undelivered post.
        record->refs.store(1, std::memory_order_relaxed);
        record->done.Set();
        return WindowThreadCallHandle(record);
    }
    record->refs.store(2, std::memory_order_relaxed);
    if (!fThreadMessages::Post(g_windowThreadId.load(), kMsgApp, reinterpret_cast<uint64_t>(record), 0))
    {
        // Undelivered: the message's reference goes back here and the waiter is released with
        // "not run", so a failed post never passes for a call that ran.
        record->done.Set();
        record->Release();
    }
    return WindowThreadCallHandle(record);
}

uint64_t CallOnWindowThread(const fDelegate& call, bool* ran)
{
    struct Result
    {
        uint64_t value = 0;
        bool present = false;
    } result;
    fDelegate* inner = call.Clone();
    if (!inner)
    {
        if (ran)
            *ran = false;
        return 0;
    }
    auto capture = fMakeDelegate([inner, &result] {
        result.value = inner->Invoke();
        result.present = true;
    });
    WindowThreadCallHandle handle = RunOnWindowThread(&capture);
    handle.Wait();
    handle.Reset();
    inner->DestroyAndFree();
    if (ran)
        *ran = result.present;
    return result.value;
}

bool PumpWindowMessagesOnce()
{
    bool any = false;
    fThreadMessage msg;
    while (fThreadMessages::Peek(&msg))
    {
        any = true;
        if (msg.message == kMsgApp)
            HandlePostedCall(reinterpret_cast<WindowThreadCall*>(msg.wParam));
        else
            fThreadMessages::Dispatch(msg);
    }
    return any;
}

int32_t RunLoop(ApplicationFactory& factory)
{
    factory.OnStart();
    const uint64_t size = factory.GetApplicationSize();
    const uint64_t align = factory.GetApplicationAlignment();
    const uint64_t reserve = (size + align + 15) & ~uint64_t(15);
    auto* raw = static_cast<char*>(__builtin_alloca(reserve));
    auto* storage = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + align - 1) & ~uintptr_t(align - 1));
    Application* app = factory.ConstructApplication(storage, size);
    app->OnCreate();
    // The class pools and global locks exist before the memory system and the game's code.
    StartupClassPools::Setup();
    PlatformCore::AddUse();

    // What the game thread's creation allocates (its handles) comes from a small heap of this
    // frame, not from the heaps the game builds and tears down; the thread object is freed at
    // the join below, before this heap goes.
    alignas(fHeap) unsigned char creationHeapStorage[sizeof(fHeap)];
    fHeap* creationHeap = new (creationHeapStorage) fHeap(kCreationHeapSize, nullptr, kCreationHeapFlags);
    fPushHeap(creationHeap);
    g_gameThreadFinished.store(false, std::memory_order_relaxed);
    // Created suspended: nothing runs on the game thread before the window thread is registered.
    void* threadMem = MemAllocAligned(alignof(Thread), sizeof(Thread));
    Thread* thread = threadMem ? new (threadMem) Thread : nullptr;
    const bool created = thread && Thread::Create(thread, &RunLoopThreadMain, app, 1) != nullptr;
    if (thread)
        thread->name = "RunLoop";
    fPopHeap();
    RegisterWindowThread();
    if (created)
    {
        thread->Resume();
        while (!thread->Done() && !g_gameThreadFinished.load(std::memory_order_acquire))
        {
            if (!PumpWindowMessagesOnce())
                fThreadMessages::Wait(100);
        }
        thread->StopAndJoin();
    }
    // Calls posted after the game thread ended still run before the window thread goes away.
    PumpWindowMessagesOnce();
    if (thread)
    {
        thread->~Thread();
        MemFree(thread);
    }
    creationHeap->~fHeap();

    // Before the last platform core use takes the heaps that grown pools still hold chunks of.
    StartupClassPools::Teardown();
    PlatformCore::Shutdown();
    app->Notify1(0, 0);
    app->OnDestroy();
    factory.DestroyApplication(app);
    int32_t exitCode = 0;
    factory.GetExitCode(&exitCode);
    return exitCode;
}

namespace PlatformCore
{
void Init()
{
    fThreadTableClear();
    int64_t id = 0;
    int32_t entry = -1;
    fRegisterThread(&id, &entry, 0);
    fMemorySystem::Startup();
    g_pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    g_counterFrequency = fPlatformClock().CounterFrequency();
    if (!fClockIsStarted())
        fStartClock();
}

int32_t AddUse()
{
    const int32_t before = g_platformUses.fetch_add(1);
    if (before == 0)
        Init();
    return before + 1;
}

void Shutdown()
{
    if (g_platformUses.fetch_sub(1) != 1)
        return;
    // Every heap still registered goes with the memory system; what static objects allocated
    // before start-up lives on in the bootstrap heap, which is never destroyed.
    fMemorySystem::Shutdown();
    fUnregisterThread();
}

int32_t UseCount()
{
    return g_platformUses.load();
}

uint64_t PageSize()
{
    return g_pageSize;
}

uint64_t CounterFrequency()
{
    return g_counterFrequency;
}
}
