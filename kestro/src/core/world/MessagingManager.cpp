// Messaging manager: queues, pools and the end-of-frame delivery.
#include "kestro/src/core/world/MessagingManager.h"

#include "kestro/src/core/world/LoggingCommands.h"
#include "kestro/src/core/world/WorldLog.h"

// Ties the lifetimes of a world's queues, pools and logging commands together. The constructor
// only sizes the queue array from the registry. Init must follow it to give the queues their owner
// and to build the pools and the code lookup, without which allocation and FindType return null.
// DeliverRemainingMessages then closes each frame.
KESTRO_LOG_CHANNEL(g_logWorld, "World");

namespace Messaging
{
const uint32_t Manager::kServiceTypeId = fTakeWorldServiceTypeId();

Manager::Manager(const Kestro::Shell::ShellServices* console, const MessageTypeRegistry& registry)
    : m_console(console), m_registry(registry)
{
    m_queueCount = registry.Count();
    m_queues = new Queue[m_queueCount];
}

Manager::~Manager()
{
    // Observers may remove themselves while they are told.
    while (m_observers.Count() != 0)
    {
        // Erased before the call, so an observer that removes itself finds nothing left to remove;
        // the loop reads the count afresh each time.
        ManagerObserver* observer = m_observers[m_observers.Count() - 1];
        m_observers.Erase(m_observers.Count() - 1);
        observer->OnManagerDestroyed(this);
    }
    // Queues first (delete[] destroys them last to first): their undelivered messages go back
    // to the pools, which are destroyed last.
    delete[] m_queues;
    delete m_loggingCommands;
    delete m_pools;
}

void Manager::RemoveObserver(ManagerObserver* observer)
{
    m_observers.RemoveAll(observer);
}

void Manager::Init()
{
    for (uint32_t i = 0; i < m_queueCount; ++i)
        m_queues[i].SetOwner(this);
    if (m_console)
        m_loggingCommands = new LoggingCommands(*m_console, this);
    fArray<MessagePoolEntry> entries;
    for (MessageTypeInfo* type = m_registry.Head(); type; type = type->next)
    {
        entries.PushBack({type->typeIndex, type->byteSize});
        m_typesByCode.Insert(type->code, type);
    }
    m_pools = new MessagePoolSet(entries.Data(), entries.Count());
}

bool Manager::FitsBlock(const MessageTypeInfo& type, uint64_t size) const
{
    fLockFreePool* pool = m_pools ? m_pools->PoolFor(type.typeIndex) : nullptr;
    // Tests the pool's real block size, whereas the error reports the registered size. A type
    // without a pool, or a call before Init, fails too.
    if (pool && size <= pool->BlockSize())
        return true;
    fLogWorldError("Message class of %s needs %llu bytes; its type registers %llu", type.name,
                    (unsigned long long)size, (unsigned long long)type.byteSize);
    return false;
}

void Manager::DeliverRemainingMessages()
{
    for (uint32_t i = 0; i < m_queueCount; ++i)
    {
        Queue& queue = m_queues[i];
        if (!queue.Delivered())
            queue.DeliverToReceivers();
        queue.ClearDelivered();
    }
}
} // namespace Messaging
