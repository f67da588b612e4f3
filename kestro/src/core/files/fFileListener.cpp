// The listener registry: a list under a reader/writer lock; events are raised under the read side.
#include "kestro/src/core/files/fFileListener.h"

#include "kestro/src/core/containers/fArray.h"

#include <atomic>
#include <new>
#include <pthread.h>

namespace
{
struct Registry
{
    pthread_rwlock_t lock;
    fArray<fFileListener*> listeners;
    Registry() { pthread_rwlock_init(&lock, nullptr); }
    ~Registry() { pthread_rwlock_destroy(&lock); }
};

Registry* g_registry = nullptr;
uint32_t g_useCount = 0;  // start and stop happen on the thread that starts the file layer

template <typename F>
void Raise(F&& f)
{
    Registry* r = g_registry;
    if (!r)
        return;
    pthread_rwlock_rdlock(&r->lock);
    for (fFileListener* l : r->listeners)
        f(l);
    pthread_rwlock_unlock(&r->lock);
}
}  // namespace

void fFileListener::StartRegistry()
{
    if (g_useCount++ == 0)
        g_registry = new (std::nothrow) Registry;
}

void fFileListener::StopRegistry()
{
    if (g_useCount == 0)
        return;
    if (--g_useCount == 0)
    {
        delete g_registry;
        g_registry = nullptr;
    }
}

bool fFileListener::Register(fFileListener* listener)
{
    Registry* r = g_registry;
    if (!r || !listener)
        return false;
    pthread_rwlock_wrlock(&r->lock);
    r->listeners.PushBack(listener);
    pthread_rwlock_unlock(&r->lock);
    return true;
}

void fFileListener::Unregister(fFileListener* listener)
{
    Registry* r = g_registry;
    if (!r)
        return;
    pthread_rwlock_wrlock(&r->lock);
    r->listeners.RemoveAll(listener);
    pthread_rwlock_unlock(&r->lock);
}

void fFileListener::RaiseOpenFailed(fFile* file) { Raise([&](fFileListener* l) { l->OnOpenFailed(file); }); }
void fFileListener::RaiseOpened(fFile* file) { Raise([&](fFileListener* l) { l->OnOpened(file); }); }
void fFileListener::RaiseClosed(fFile* file) { Raise([&](fFileListener* l) { l->OnClosed(file); }); }
void fFileListener::RaiseRead(fFile* file, const void* buffer, int64_t bytes)
{
    Raise([&](fFileListener* l) { l->OnRead(file, buffer, bytes); });
}
void fFileListener::RaiseExistenceTested(const fStringA& path, bool exists)
{
    Raise([&](fFileListener* l) { l->OnExistenceTested(path, exists); });
}
