// Message queue: double-buffered posting and delivery by fiber tasks per receiver kind.
#include "kestro/src/core/world/MessageQueue.h"

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Messaging
{
namespace
{
// Flag of the messaging tasks in the task records.
constexpr uint32_t kMessagingTaskFlag = 0x20000000u;
constexpr uint64_t kInitialBufferCapacity = 4;

struct DeliveryTask
{
    Queue* queue;
    ReceiverKind kind;
};

void RunDeliveryTask(void* data)
{
    auto* task = static_cast<DeliveryTask*>(data);
    task->queue->DeliverToReceiverList(task->kind);
}
} // namespace

void QueueLock::Lock()
{
    for (uint32_t i = 0; i < 64; ++i)
    {
        if (m_mutex.TryLock())
            return;
        fSpinBackoff(32);
    }
    // Counted before a sequentially consistent attempt: an unlocker that then reads no parker has
    // released the word before that attempt, so the attempt takes it; otherwise the unlocker sees
    // the count and wakes the workers for the parked fiber.
    m_parking.fetch_add(1, std::memory_order_seq_cst);
    uint32_t expected = 0;
    if (!m_mutex.lockWord.compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
        m_mutex.Lock();
    m_parking.fetch_sub(1, std::memory_order_relaxed);
}

void QueueLock::Unlock()
{
    m_mutex.lockWord.store(0, std::memory_order_seq_cst);
    if (m_parking.load(std::memory_order_seq_cst) != 0)
        TaskScheduler::WakeWorkers();
}

Queue::Queue()
{
    m_buffers[0].Reserve(kInitialBufferCapacity);
    m_buffers[1].Reserve(kInitialBufferCapacity);
}

Queue::~Queue()
{
    for (MessageBatch& buffer : m_buffers)
    {
        if (m_owner)
            for (Message* message : buffer)
                m_owner->ReleaseMessage(message);
        buffer.Destroy();
    }
}

void Queue::Post(Message* message)
{
    m_postLock.Lock();
    MessageBatch& buffer = m_buffers[m_writeIndex];
    if (buffer.Count() == buffer.Capacity())
        buffer.Reserve(buffer.Capacity() ? buffer.Capacity() * 2 : kInitialBufferCapacity);
    buffer.PushBack(message);
    m_postLock.Unlock();
}

void Queue::AddReceiver(ReceiverRef receiver, ReceiverKind kind)
{
    uint32_t k = uint32_t(kind);
    m_listLocks[k].Lock();
    m_receivers[k].PushBack(receiver);
    m_listLocks[k].Unlock();
}

void Queue::RemoveReceiver(ReceiverRef receiver)
{
    for (uint32_t k = 0; k < kReceiverKindCount; ++k)
    {
        m_listLocks[k].Lock();
        fArray<ReceiverRef>& list = m_receivers[k];
        bool found = false;
        for (uint64_t i = 0; i < list.Count(); ++i)
        {
            if (list[i] == receiver)
            {
                // The last entry fills the hole, so the call order of the others changes.
                list[i] = list[list.Count() - 1];
                list.Erase(list.Count() - 1);
                found = true;
                break;
            }
        }
        m_listLocks[k].Unlock();
        if (found)
            return;
    }
}

void Queue::SwapBuffers()
{
    m_delivered.store(1, std::memory_order_relaxed);
    m_postLock.Lock();
    m_writeIndex = 1 - m_writeIndex;
    m_postLock.Unlock();
}

void Queue::DeliverToReceiverList(ReceiverKind kind)
{
    uint32_t k = uint32_t(kind);
    m_listLocks[k].Lock();
    const MessageBatch& batch = m_buffers[1 - m_writeIndex];
    for (ReceiverRef receiver : m_receivers[k])
        (*receiver)->Invoke(batch);
    m_listLocks[k].Unlock();
}

void Queue::ReleaseReadBuffer()
{
    MessageBatch& batch = m_buffers[1 - m_writeIndex];
    for (Message* message : batch)
        m_owner->ReleaseMessage(message);
    batch.Resize(0);
}

void Queue::DeliverToReceivers()
{
    SwapBuffers();
    if (m_buffers[1 - m_writeIndex].Count() != 0)
    {
        // Records and their data live on this fiber's stack until both waits below return.
        DeliveryTask data[kReceiverKindCount];
        TaskRecord records[kReceiverKindCount];
        TaskCounter mainAndAny;
        TaskCounter render;
        static const char* const kNames[kReceiverKindCount] = {
            "Queue::DeliverToReceivers(Main)", "Queue::DeliverToReceivers(Render)", "Queue::DeliverToReceivers(Any)"};
        static const uint32_t kFlags[kReceiverKindCount] = {kMessagingTaskFlag | kTaskAffinityMain,
                                                             kMessagingTaskFlag | kTaskAffinityRender,
                                                             kMessagingTaskFlag};
        for (uint32_t k = 0; k < kReceiverKindCount; ++k)
        {
            // The count is read without the list lock: receivers change only between deliveries.
            m_listLocks[k].Lock();
            bool any = m_receivers[k].Count() != 0;
            m_listLocks[k].Unlock();
            if (!any)
                continue;
            data[k] = {this, ReceiverKind(k)};
            records[k].function = &RunDeliveryTask;
            records[k].userData = &data[k];
            records[k].name = kNames[k];
            records[k].flags = kFlags[k];
            TaskScheduler::Schedule(&records[k], k == uint32_t(ReceiverKind::Render) ? &render : &mainAndAny);
        }
        TaskScheduler::WaitForCounter(&mainAndAny);
        TaskScheduler::WaitForCounter(&render);
    }
    ReleaseReadBuffer();
}

void Queue::DeliverImmediately()
{
    SwapBuffers();
    if (m_buffers[1 - m_writeIndex].Count() != 0)
    {
        DeliverToReceiverList(ReceiverKind::Main);
        DeliverToReceiverList(ReceiverKind::Any);
    }
    ReleaseReadBuffer();
}
} // namespace Messaging
