// The static-pool list: intrusive, so enlisting never allocates.
#include "kestro/src/core/memory/fStaticPool.h"

#include "kestro/src/core/memory/fMemorySystem.h"

namespace
{
fStaticPool* g_head = nullptr;
}

fStaticPool::~fStaticPool()
{
    if (!m_enlisted)
        return;
    for (fStaticPool** link = &g_head; *link; link = &(*link)->m_staticLink)
    {
        if (*link == this)
        {
            *link = m_staticLink;
            break;
        }
    }
}

void fStaticPool::EnlistIfEarly()
{
    if (fMemorySystem::IsStarted())
        return;
    m_staticLink = g_head;
    g_head = this;
    m_enlisted = true;
}

void fClearStaticPools()
{
    fStaticPool* pool = g_head;
    g_head = nullptr;
    while (pool)
    {
        fStaticPool* next = pool->m_staticLink;
        pool->m_staticLink = nullptr;
        pool->m_enlisted = false;
        pool->ClearForShutdown();
        pool = next;
    }
}

fStaticPool* fStaticPoolListHead() { return g_head; }
