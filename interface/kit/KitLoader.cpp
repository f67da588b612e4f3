// The kit's loader: reads a movie file whole through the opener and parses it.
#include "interface/kit/KitLoader.h"

#include "interface/kit/KitFile.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitTaskManager.h"
#include "interface/kit/KitLog.h"
#include "kestro/src/core/memory/fMemory.h"

#include <new>

namespace uikit
{
namespace
{
// A file larger than this is taken for damage rather than read.
constexpr int64_t kMaxMovieFileBytes = 64ll << 20;
}  // namespace

// One background load. Owns a reference to its definition; its destruction (after running or
// when abandoned) ends the load on the loader, which waits for that before it goes.
class Loader::LoadTask final : public Task
{
public:
    LoadTask(Loader* loader, MovieDef* def, const char* url)
        : Task(kLoadTaskMask), m_loader(loader), m_def(def), m_url(url)
    {
        m_def->AddRef();
    }
    ~LoadTask() override
    {
        if (m_def->GetLoadState() == MovieDef::kLoadLoading)
            m_def->FailLoad();
        m_def->Release();
        m_loader->EndBackgroundLoad();
    }
    void Execute() override { m_loader->LoadInto(m_def, m_url.CStr()); }
    void OnAbandon() override { m_def->CancelLoad(); }

private:
    Loader* m_loader;
    MovieDef* m_def;
    fStringA m_url;
};

Loader::Loader(FileOpener* opener, ZlibSupport* zlib)
{
    SetState(kStateFileOpener, opener);
    SetState(kStateZlibSupport, zlib);
}

Loader::~Loader()
{
    AbandonQueuedLoads();
    pthread_mutex_lock(&m_tasksMutex);
    while (m_tasksInFlight != 0)
        pthread_cond_wait(&m_tasksDone, &m_tasksMutex);
    pthread_mutex_unlock(&m_tasksMutex);
    pthread_mutex_destroy(&m_tasksMutex);
    pthread_cond_destroy(&m_tasksDone);
    for (State*& s : m_states)
        if (s)
        {
            s->Release();
            s = nullptr;
        }
}

void Loader::SetState(StateKind kind, State* state)
{
    if (kind >= kStateKindLimit)
        return;
    if (state)
        state->AddRef();
    if (m_states[kind])
        m_states[kind]->Release();
    m_states[kind] = state;
}

MovieDef* Loader::CreateMovieDef(const char* url, uint32_t flags)
{
    auto* tasks = static_cast<ThreadedTaskManager*>(GetState(kStateTaskManager));
    if (!url || !(flags & kLoadOnThread) || !tasks)
    {
        MovieDef* def = url ? MovieDef::CreateLoading(url) : nullptr;
        if (!LoadInto(def, url) && def)
        {
            def->Release();
            def = nullptr;
        }
        return def;
    }
    MovieDef* def = MovieDef::CreateLoading(url);
    if (!def)
        return nullptr;
    pthread_mutex_lock(&m_tasksMutex);
    ++m_tasksInFlight;
    pthread_mutex_unlock(&m_tasksMutex);
    auto* task = new (std::nothrow) LoadTask(this, def, url);
    if (!task)
    {
        EndBackgroundLoad();
        def->Release();
        return nullptr;
    }
    // A refused task is deleted by the manager, which fails the load.
    tasks->AddTask(task);
    return def;
}

bool Loader::LoadInto(MovieDef* def, const char* url)
{
    m_loads.fetch_add(1, std::memory_order_relaxed);
    const char* reason = nullptr;
    if (!def)
        reason = url ? "out of memory" : "no name";
    else if (def->LoadCancelled())
        reason = "cancelled";
    else
    {
        auto* opener = static_cast<FileOpener*>(GetState(kStateFileOpener));
        File* file = opener ? opener->OpenFile(url, 33, 0666) : nullptr;
        if (!file || !file->IsValid())
            reason = "not found";
        else
        {
            const int64_t length = file->Length64();
            uint8_t* bytes = length >= 0 && length <= kMaxMovieFileBytes
                                 ? static_cast<uint8_t*>(MemAllocAligned(16, size_t(length) + 1))
                                 : nullptr;
            if (!bytes)
                reason = "too large to read";
            else if (file->Read(bytes, int32_t(length)) != int32_t(length))
                reason = "a short read";
            else
                def->CompleteLoad(bytes, size_t(length), static_cast<ZlibSupport*>(GetState(kStateZlibSupport)),
                                  &reason);
            MemFree(bytes);
        }
        if (file)
            file->Release();
    }
    if (!reason)
        return true;
    // Counted and logged before the failure is published, so a waiter sees both. A cancelled
    // load is the host's choice, not a fault of the file.
    if (!def || !def->LoadCancelled())
    {
        m_failures.fetch_add(1, std::memory_order_relaxed);
        fLogInterfaceError("movie %s: %s", url ? url : "(none)", reason);
    }
    if (def)
        def->FailLoad();
    return false;
}

void Loader::EndBackgroundLoad()
{
    pthread_mutex_lock(&m_tasksMutex);
    if (--m_tasksInFlight == 0)
        pthread_cond_broadcast(&m_tasksDone);
    pthread_mutex_unlock(&m_tasksMutex);
}

uint32_t Loader::BackgroundLoadCount()
{
    pthread_mutex_lock(&m_tasksMutex);
    const uint32_t n = m_tasksInFlight;
    pthread_mutex_unlock(&m_tasksMutex);
    return n;
}

void Loader::AbandonQueuedLoads()
{
    if (auto* tasks = static_cast<ThreadedTaskManager*>(GetState(kStateTaskManager)))
        tasks->AbandonQueued();
}
}  // namespace uikit
