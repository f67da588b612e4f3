// The static-pool list: intrusive, so enlisting never allocates.
#include "kestro/src/core/memory/fStaticPool.h"

#include "kestro/src/core/memory/fMemorySystem.h"

#include <atomic>

namespace
{
// Pushed on from any thread (Enlist); emptied and walked only at quiet moments.
std::atomic<fStaticPool*> g_head{nullptr};
}

fStaticPool::~fStaticPool()
{
    if (!m_enlisted)
        return;
    fStaticPool* head = g_head.load(std::memory_order_acquire);
    if (head == this)
    {
        g_head.store(m_staticLink, std::memory_order_release);
        return;
    }
    for (fStaticPool* p = head; p; p = p->m_staticLink)
    {
        if (p->m_staticLink == this)
        {
            p->m_staticLink = m_staticLink;
            break;
        }
    }
}

void fStaticPool::EnlistIfEarly()
{
    if (!fMemorySystem::IsStarted())
        Enlist();
}

void fStaticPool::Enlist()
{
    if (m_enlisted)
        return;
    m_enlisted = true;
    fStaticPool* head = g_head.load(std::memory_order_relaxed);
    do
        m_staticLink = head;
    while (!g_head.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
}

void fClearStaticPools()
{
    // The pools stay listed: a static pool lives on and is used again by an engine started anew
    // in the same process, whose shutdown must give those chunks back too.
    for (fStaticPool* pool = g_head.load(std::memory_order_acquire); pool; pool = pool->m_staticLink)
        pool->ClearForShutdown();
}

fStaticPool* fStaticPoolListHead() { return g_head.load(std::memory_order_acquire); }
