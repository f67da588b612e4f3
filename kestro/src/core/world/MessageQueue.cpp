// Message queue: double-buffered posting and delivery by fiber tasks per receiver kind.
#include "kestro/src/core/world/MessageQueue.h"

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <cstring>
#include <sched.h>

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
    for (uint32_t i = 0; i < 2; ++i)
    {
        m_buffers[i].Reserve(kInitialBufferCapacity);
        ClearSlots(m_buffers[i], 0);
        m_capacity[i].store(m_buffers[i].Capacity(), std::memory_order_relaxed);
    }
}

Queue::~Queue()
{
    WriteBuffer();
    for (MessageBatch& buffer : m_buffers)
    {
        if (m_owner)
            for (Message* message : buffer)
                m_owner->ReleaseMessage(message);
        buffer.Destroy();
    }
}

void Queue::ClearSlots(MessageBatch& buffer, uint64_t from)
{
    if (buffer.Capacity() > from)
        std::memset(static_cast<void*>(buffer.Data() + from), 0, (buffer.Capacity() - from) * sizeof(Message*));
}

const MessageBatch& Queue::WriteBuffer()
{
    const uint64_t word = m_postWord.load(std::memory_order_acquire);
    MessageBatch& buffer = m_buffers[word >> kIndexShift];
    buffer.AdoptWritten(word & kSlotMask);
    return buffer;
}

// A stale capacity is safe: capacities only grow, and the exchange fails whenever a growth or
// swap has closed the word since it was read. The slot is filled with a release store, which the
// closer's acquire load of the slot pairs with.
void Queue::Post(Message* message)
{
    // A factory whose pool could not grow hands producers null; there is nothing to deliver.
    if (!message)
        return;
    uint64_t word = m_postWord.load(std::memory_order_relaxed);
    for (;;)
    {
        if (word & kClosed)
            break;
        const uint32_t index = uint32_t(word >> kIndexShift);
        const uint64_t slot = word & kSlotMask;
        if (slot >= m_capacity[index].load(std::memory_order_relaxed))
            break;
        if (m_postWord.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            __atomic_store_n(m_buffers[index].Data() + slot, message, __ATOMIC_RELEASE);
            return;
        }
    }
    PostSlow(message);
}

uint64_t Queue::Close()
{
    const uint64_t word = m_postWord.fetch_or(kClosed, std::memory_order_acq_rel);
    MessageBatch& buffer = m_buffers[word >> kIndexShift];
    const uint64_t count = word & kSlotMask;
    Message** slots = buffer.Data();
    // Posters are a store away from done; one that lost its core is waited out by yielding.
    for (uint64_t i = buffer.Count(); i < count; ++i)
        for (uint32_t spins = 0; !__atomic_load_n(slots + i, __ATOMIC_ACQUIRE); ++spins)
        {
            if (spins < 64)
                fSpinBackoff(8);
            else
                sched_yield();
        }
    buffer.AdoptWritten(count);
    return word;
}

void Queue::PostSlow(Message* message)
{
    m_postLock.Lock();
    const uint32_t index = uint32_t(Close() >> kIndexShift);
    MessageBatch& buffer = m_buffers[index];
    const uint64_t capacity = buffer.Capacity();
    if (buffer.Count() == capacity)
        buffer.Reserve(capacity ? capacity * 2 : kInitialBufferCapacity);
    buffer.PushBack(message);
    // A grown block's new slots are not null yet.
    if (buffer.Capacity() != capacity)
        ClearSlots(buffer, buffer.Count());
    m_capacity[index].store(buffer.Capacity(), std::memory_order_relaxed);
    m_postWord.store((uint64_t(index) << kIndexShift) | buffer.Count(), std::memory_order_release);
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
    const uint32_t next = 1 - uint32_t(Close() >> kIndexShift);
    m_writeIndex = next;
    // Posts append after whatever the new write buffer still holds (nothing once it was released).
    m_postWord.store((uint64_t(next) << kIndexShift) | m_buffers[next].Count(), std::memory_order_release);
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
    // Slots go back to null as they are released: this buffer takes posts again after the swap.
    for (Message*& message : batch)
    {
        m_owner->ReleaseMessage(message);
        message = nullptr;
    }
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
