// The listener registry: a list under a reader/writer lock; events are raised under the read side.
#include "kestro/src/core/files/fFileListener.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fSpinReadWriteLock.h"

#include <new>

namespace
{
// Delivers file events to registered listeners through one shared, use-counted registry. The Raise
// functions go through a single template that calls the listeners in turn under the read lock,
// while Register and Unregister change the list under the write lock. Without a registry, events
// are dropped and registration fails.
struct Registry
{
    fSpinReadWriteLock lock;
    fArray<fFileListener*> listeners;
};

Registry* g_registry = nullptr;
uint32_t g_listenerUseCount = 0;  // start and stop happen on the thread that starts the file layer

// Callbacks run with the read lock held, so a listener must not call Register or Unregister from
// one: the write lock would wait for its own thread.
template <typename F>
void Raise(F&& f)
{
    Registry* r = g_registry;
    if (!r)
        return;
    r->lock.AcquireRead();
    for (fFileListener* l : r->listeners)
        f(l);
    r->lock.ReleaseRead();
}
}  // namespace

void fFileListener::StartRegistry()
{
    if (g_listenerUseCount++ == 0)
        g_registry = new (std::nothrow) Registry;
}

void fFileListener::StopRegistry()
{
    if (g_listenerUseCount == 0)
        return;
    if (--g_listenerUseCount == 0)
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
    r->lock.AcquireWrite();
    // Duplicates are not filtered: a listener added twice hears each event twice, and one
    // Unregister removes both entries.
    r->listeners.PushBack(listener);
    r->lock.ReleaseWrite();
    return true;
}

void fFileListener::Unregister(fFileListener* listener)
{
    Registry* r = g_registry;
    if (!r)
        return;
    // Taking the write lock waits for running callbacks, so once this returns no Raise is still
    // using the listener.
    r->lock.AcquireWrite();
    r->listeners.RemoveAll(listener);
    r->lock.ReleaseWrite();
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
