// One message type's queue: posts go to the write buffer while receivers read the other one.
// Delivery swaps the buffers, hands the batch to the Main, Render and Any receivers on their
// threads, then gives every message back. One queue is never delivered by two fibers at once.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

namespace Messaging
{
class Manager;

// The queue's fiber-aware mutex. A short spin comes first, since holders keep it for one append;
// only a caller that goes on to park its fiber is counted, and only then does unlocking wake the
// task workers, so uncontended posts never touch the scheduler's shared wake word.
class QueueLock
{
public:
    void Lock();
    void Unlock();

private:
    fTaskMutex m_mutex;
    std::atomic<uint32_t> m_parking{0};
};

class Queue
{
public:
    Queue();
    // Gives back the messages of both buffers; receivers are not told.
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void SetOwner(Manager* owner) { m_owner = owner; }

    // Any fiber or thread; the batch order is the order in which posts took the post lock.
    void Post(Message* message);

    // A receiver must not add or remove receivers of its own queue and kind from inside Invoke.
    void AddReceiver(ReceiverRef receiver, ReceiverKind kind);
    // Removes the first entry equal to the reference, from the first of Main, Render, Any holding it.
    void RemoveReceiver(ReceiverRef receiver);

    void SwapBuffers();
    void DeliverToReceiverList(ReceiverKind kind);
    void ReleaseReadBuffer();
    // Swap, deliver to the three kinds as fiber tasks on their threads, wait, release.
    void DeliverToReceivers();
    // For producers that need their messages handled now: Main then Any receivers on the calling
    // fiber; Render receivers of the queue never see these messages.
    void DeliverImmediately();

    bool Delivered() const { return m_delivered.load(std::memory_order_relaxed) != 0; }
    void ClearDelivered() { m_delivered.store(0, std::memory_order_relaxed); }
    uint64_t ReceiverCount(ReceiverKind kind) const { return m_receivers[uint32_t(kind)].Count(); }
    const MessageBatch& WriteBuffer() const { return m_buffers[m_writeIndex]; }
    const MessageBatch& ReadBuffer() const { return m_buffers[1 - m_writeIndex]; }

private:
    fArray<ReceiverRef> m_receivers[kReceiverKindCount];
    QueueLock m_listLocks[kReceiverKindCount];
    MessageBatch m_buffers[2];
    uint32_t m_writeIndex = 0;  // guarded by m_postLock
    QueueLock m_postLock;
    std::atomic<uint8_t> m_delivered{0};
    Manager* m_owner = nullptr;
};
} // namespace Messaging
