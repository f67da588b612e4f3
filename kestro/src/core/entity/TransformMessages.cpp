// Transform change buffers and their messages.
#include "kestro/src/core/entity/TransformMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace
{
const Messaging::MessageSizeDeclaration g_broadphaseSize(kMsg_TransformBroadphaseMessage,
                                                         sizeof(TransformBroadphaseMessage));
const Messaging::MessageSizeDeclaration g_subsetSize(kMsg_TransformSubsetMessage, sizeof(TransformSubsetMessage));
} // namespace

TransformBroadphaseData* TransformBroadphaseData::Create()
{
    TransformBroadphaseData* d = new (std::nothrow) TransformBroadphaseData();
    if (!d)
        return nullptr;
    d->entities.Reserve(kReserved);
    d->transforms.Reserve(kReserved);
    d->values.Reserve(kReserved);
    return d;
}

void TransformBroadphaseData::Release(TransformBroadphaseData* data)
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder: with two
    // holders the first call sees 2 and returns. Null is accepted, which lets messages release
    // references they never filled.
    if (!data || data->m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (data->m_pool)
        data->m_pool->Give(data);
    else
        delete data;
}

TransformBroadphaseDataPool* TransformBroadphaseDataPool::Create()
{
    return new (std::nothrow) TransformBroadphaseDataPool();
}

TransformBroadphaseDataPool::~TransformBroadphaseDataPool()
{
    // Runs without the lock: each record that is out holds a pool reference, so by now no other
    // thread can be in Take or Give.
    while (TransformBroadphaseData* d = m_free)
    {
        m_free = d->m_nextFree;
        delete d;
    }
}

void TransformBroadphaseDataPool::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

TransformBroadphaseData* TransformBroadphaseDataPool::Take()
{
    m_lock.Lock();
    TransformBroadphaseData* d = m_free;
    if (d)
    {
        m_free = d->m_nextFree;
        --m_freeCount;
    }
    m_lock.Unlock();
    if (d)
    {
        d->m_nextFree = nullptr;
        // The count fell to 0 when the record came back, so it is set afresh; nobody else can
        // reach the record once it is off the list.
        d->m_refCount.store(1, std::memory_order_relaxed);
    }
    else if (!(d = TransformBroadphaseData::Create()))
        return nullptr;
    // Set for new records too, so that their last Release leads to Give, which drops the reference
    // added here.
    d->m_pool = this;
    AddRef();
    return d;
}

void TransformBroadphaseDataPool::Give(TransformBroadphaseData* data)
{
    // Clearing keeps the reserved room (the arrays shrink no lower than their reservation).
    data->entities.Clear();
    data->transforms.Clear();
    data->values.Clear();
    m_lock.Lock();
    // With 32 records already in the list, the next one returned is deleted, after the lock is
    // dropped.
    const bool kept = m_freeCount < kKept;
    if (kept)
    {
        data->m_nextFree = m_free;
        m_free = data;
        ++m_freeCount;
    }
    m_lock.Unlock();
    if (!kept)
        delete data;
    // Must stay last: it may delete the pool, and with it the record just listed.
    Release();
}

TransformBroadphaseMessage::~TransformBroadphaseMessage()
{
    TransformBroadphaseData::Release(data);
    TransformBroadphaseData::Release(pending);
}

void TransformBroadphaseMessage::CommitPending()
{
    TransformBroadphaseData::Release(data);
    data = pending;
    // Ownership has moved to data; leaving the pointer set would make the destructor release one
    // reference twice. With nothing pending, data ends up null.
    pending = nullptr;
}

TransformBroadphaseMessage* TransformBroadphaseMessage::Create(Messaging::Manager* manager)
{
    return manager ? manager->Create<TransformBroadphaseMessage>() : nullptr;
}

TransformSubsetMessage* TransformSubsetMessage::Create(Messaging::Manager* manager, uint32_t subset)
{
    return manager ? manager->Create<TransformSubsetMessage>(uint8_t(subset)) : nullptr;
}
