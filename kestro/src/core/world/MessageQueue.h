// One message type's queue: posts go to the write buffer while receivers read the other one.
// Delivery swaps the buffers, hands the batch to the Main, Render and Any receivers on their
// threads, then gives every message back. One queue is never delivered by two fibers at once.
// A post reserves its slot with one compare-exchange on the post word and then fills it; slots
// past the post count are always null, so a growth or swap closes the word and waits until every
// reserved slot is filled before it touches the buffers.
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

    // Any fiber or thread; the batch order is the order in which posts reserved their slots, so
    // the posts of one fiber keep their order.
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
    // Quiet moments only (no post in flight): the write buffer with every post so far counted.
    const MessageBatch& WriteBuffer();
    const MessageBatch& ReadBuffer() const { return m_buffers[1 - m_writeIndex]; }

private:
    // Post word: bits 0-61 slots reserved in the write buffer, bit 62 closed (a growth or swap
    // owns the buffers), bit 63 the write index.
    static constexpr uint64_t kSlotMask = (1ull << 62) - 1;
    static constexpr uint64_t kClosed = 1ull << 62;
    static constexpr int kIndexShift = 63;

    // Post when the fast path cannot reserve: grows the write buffer under the post lock.
    void PostSlow(Message* message);
    // With the post lock held: closes the word, waits until every reserved slot of the write
    // buffer is filled and makes them its elements; returns the word.
    uint64_t Close();
    // Nulls slots [from, capacity) of a buffer.
    static void ClearSlots(MessageBatch& buffer, uint64_t from);

    fArray<ReceiverRef> m_receivers[kReceiverKindCount];
    QueueLock m_listLocks[kReceiverKindCount];
    MessageBatch m_buffers[2];
    uint32_t m_writeIndex = 0;  // changed only by a swap, while closed; posters read the word
    QueueLock m_postLock;       // serialises growth and swaps
    alignas(64) std::atomic<uint64_t> m_postWord{0};
    // Capacities of the buffers, read by posters before they reserve; they only ever grow.
    std::atomic<uint64_t> m_capacity[2] = {};
    std::atomic<uint8_t> m_delivered{0};
    Manager* m_owner = nullptr;
};
} // namespace Messaging
