// The deferred check queue.
#include "data/database/DatabaseListener.h"

// Queues checks by pointer, with a back pointer in each check so that either side can be destroyed
// first. A dying check removes itself from its queue, and a dying queue clears the back pointers
// of the checks it still holds.
DeferredCheck::~DeferredCheck()
{
    if (m_queue)
        m_queue->Forget(this);
}

DeferredCheckQueue::~DeferredCheckQueue()
{
    for (DeferredCheck* check : m_checks)
        check->m_queue = nullptr;
    m_checks.Clear();
}

void DeferredCheckQueue::Push(DeferredCheck* check)
{
    if (!check || check->m_queue == this)
        return;
    // A check sits in one queue at a time, so it leaves its former queue first.
    if (check->m_queue)
        check->m_queue->Forget(check);
    check->m_queue = this;
    m_checks.PushBack(check);
}

void DeferredCheckQueue::Forget(DeferredCheck* check)
{
    for (uint64_t i = 0; i < m_checks.Count(); ++i)
        if (m_checks[i] == check)
        {
            m_checks.Erase(i);
            break;
        }
    if (check->m_queue == this)
        check->m_queue = nullptr;
}

void DeferredCheckQueue::RunAll()
{
    while (!m_checks.IsEmpty())
    {
        DeferredCheck* check = m_checks[0];
        // Off the queue before it runs: the check may destroy itself, or queue itself again.
        m_checks.Erase(uint64_t(0));
        check->m_queue = nullptr;
        // The check may be gone after this call and must not be touched again.
        check->Check();
    }
}
