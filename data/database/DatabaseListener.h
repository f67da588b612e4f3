// The interfaces between databases, their bound statements and the registry: a listener told
// when a database, statement or collection goes, and the deferred checks run at the frame's end.
#pragma once

#include "kestro/src/core/containers/fArray.h"

class DeferredCheckQueue;
class NamedDatabase;
class PreparedStatement;
class PreparedStatementCollection;

// One check run at the end of the frame (a resource that may have gone). A check destroyed
// while queued leaves its queue, so the queue never runs a check that is gone.
class DeferredCheck
{
public:
    virtual void Check() = 0;

protected:
    DeferredCheck() = default;
    ~DeferredCheck();
    DeferredCheck(const DeferredCheck&) = delete;
    DeferredCheck& operator=(const DeferredCheck&) = delete;

private:
    friend class DeferredCheckQueue;
    DeferredCheckQueue* m_queue = nullptr;
};

// Checks in the order queued, none twice. Frame thread only.
class DeferredCheckQueue
{
public:
    DeferredCheckQueue() = default;
    ~DeferredCheckQueue();
    DeferredCheckQueue(const DeferredCheckQueue&) = delete;
    DeferredCheckQueue& operator=(const DeferredCheckQueue&) = delete;

    void Push(DeferredCheck* check);
    void Forget(DeferredCheck* check);
    // Runs the first check and removes it until the queue is empty; checks queued meanwhile run
    // in the same call.
    void RunAll();
    uint64_t Count() const { return m_checks.Count(); }

private:
    fArray<DeferredCheck*> m_checks;
};

class DatabaseListener
{
public:
    // The database is about to be destroyed (or dropped with its resource).
    virtual void OnDatabaseGone(NamedDatabase* database) = 0;
    // The statement's or collection's resource is gone: drop it.
    virtual void OnStatementGone(PreparedStatement* statement) = 0;
    virtual void OnCollectionGone(PreparedStatementCollection* collection) = 0;
    // Run the check at the end of the frame.
    virtual void QueueCheck(DeferredCheck* check) = 0;

protected:
    ~DatabaseListener() = default;
};
