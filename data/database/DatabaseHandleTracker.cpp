// Holder lists of a connection's handles.
#include "data/database/DatabaseHandleTracker.h"

// Keeps the holders of one connection's handles in a doubly linked list threaded through the
// holders themselves, so attaching and detaching need no allocation or search. New holders go in
// at the head. The drop calls take the lock themselves and hold it across DropHandles, so a holder
// must not lock again there.
void DatabaseHandleTracker::Attach(Holder* holder)
{
    if (holder->m_tracker == this || m_closed)
        return;
    holder->m_tracker = this;
    holder->m_prev = nullptr;
    holder->m_next = m_first;
    if (m_first)
        m_first->m_prev = holder;
    m_first = holder;
    ++m_count;
}

void DatabaseHandleTracker::Detach(Holder* holder)
{
    if (holder->m_tracker != this)
        return;
    if (holder->m_prev)
        holder->m_prev->m_next = holder->m_next;
    else
        m_first = holder->m_next;
    if (holder->m_next)
        holder->m_next->m_prev = holder->m_prev;
    holder->m_next = holder->m_prev = nullptr;
    holder->m_tracker = nullptr;
    --m_count;
}

void DatabaseHandleTracker::DropWhere(bool all, const void* group)
{
    Holder* h = m_first;
    while (h)
    {
        // Detach clears the links, so the successor is read first.
        Holder* next = h->m_next;
        if (all || h->m_group == group)
        {
            Detach(h);
            h->DropHandles();
        }
        h = next;
    }
}

void DatabaseHandleTracker::DropGroup(const void* group)
{
    Lock();
    DropWhere(false, group);
    Unlock();
}

void DatabaseHandleTracker::DropAll()
{
    Lock();
    // Set under the lock before the sweep, so no holder can attach behind it.
    m_closed = 1;
    DropWhere(true, nullptr);
    Unlock();
}
