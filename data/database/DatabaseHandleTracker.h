// DatabaseHandleTracker: the prepared handles that live on one connection. The connection and
// everything that holds a handle prepared on it (instances, a statement's cached handle) share
// it by count, so it outlives all of them. Before the connection closes, or a statement goes,
// the holders give their handles up under the tracker's lock, so SQLite never finalizes against
// a closed connection or a destroyed file.
#pragma once

#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/tasks/TaskLock.h"

#include <cstdint>

class DatabaseHandleTracker final : public fRefCounted
{
public:
    // Something that holds handles of this connection. Its group ties it to a statement (the
    // statement itself and its instances share it); null for instances made from SQL text.
    class Holder
    {
    public:
        // Under the tracker's lock, already detached: finalize every handle held.
        virtual void DropHandles() = 0;

    protected:
        ~Holder() = default;
        const void* m_group = nullptr;

    private:
        friend class DatabaseHandleTracker;
        Holder* m_next = nullptr;
        Holder* m_prev = nullptr;
        DatabaseHandleTracker* m_tracker = nullptr;

    public:
        DatabaseHandleTracker* Tracker() const { return m_tracker; }
    };

    // Every call of an instance takes the lock, almost always uncontended (an unload on the
    // frame thread is the only other taker), so it is the spin-then-futex lock whose free path
    // is one compare-exchange and one exchange, inline. Not recursive.
    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }

    // Under the lock. Attaching a holder already attached here does nothing.
    void Attach(Holder* holder);
    void Detach(Holder* holder);
    // Takes the lock: every holder of the group (every holder with a null group: all of them)
    // is detached and drops its handles.
    void DropGroup(const void* group);
    // The connection is closing: every holder drops its handles; later attaches are refused.
    void DropAll();
    bool IsClosed() const { return m_closed != 0; }
    uint32_t HolderCount() const { return m_count; }

private:
    void DropWhere(bool all, const void* group);

    TaskLock m_lock;
    Holder* m_first = nullptr;
    uint32_t m_count = 0;
    uint8_t m_closed = 0;
};

// Holds the tracker's lock for a scope.
class DatabaseHandleLock
{
public:
    explicit DatabaseHandleLock(DatabaseHandleTracker* tracker) : m_tracker(tracker)
    {
        if (m_tracker)
            m_tracker->Lock();
    }
    ~DatabaseHandleLock()
    {
        if (m_tracker)
            m_tracker->Unlock();
    }
    DatabaseHandleLock(const DatabaseHandleLock&) = delete;
    DatabaseHandleLock& operator=(const DatabaseHandleLock&) = delete;

private:
    DatabaseHandleTracker* m_tracker;
};
