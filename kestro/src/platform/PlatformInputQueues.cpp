/*
 * Holds the event queues between the thread that feeds devices and the one that reads them. A
 * device has to be opened and then acquired before ReadEvents hands out its events, and a failed
 * read drops the acquisition, so the caller must acquire again. The public methods take m_mutex
 * themselves; Find and Push rely on the caller holding it.
 */
#include "kestro/src/platform/PlatformInputQueues.h"

PlatformInputQueues::Device* PlatformInputQueues::Find(uint64_t id)
{
    for (Device& d : m_devices)
        if (d.info.id == id)
            return &d;
    return nullptr;
}

void PlatformInputQueues::Push(Device* d, uint32_t offset, uint32_t data, uint32_t timeStamp)
{
    if (!d || !d->open)
        return;
    if (d->events.size() >= kQueueLimit)
        d->events.pop_front();
    PlatformInputEvent e;
    e.offset = offset;
    e.data = data;
    e.timeStamp = timeStamp;
    // Numbering goes on when an old event is dropped, so a loss shows as a gap in the sequence.
    e.sequence = ++d->sequence;
    d->events.push_back(e);
}

void PlatformInputQueues::CloseDevice(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* d = Find(id))
    {
        d->open = d->acquired = false;
        d->events.clear();
    }
}

int32_t PlatformInputQueues::Acquire(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device* d = Find(id);
    if (!d || !d->open || d->failAcquire)
        return kPlatformInputFailed;
    d->acquired = true;
    return kPlatformInputOk;
}

void PlatformInputQueues::Unacquire(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* d = Find(id))
        d->acquired = false;
}

int32_t PlatformInputQueues::ReadEvents(uint64_t id, PlatformInputEvent* out, uint32_t capacity, uint32_t* count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *count = 0;
    Device* d = Find(id);
    if (!d || !d->open)
        return kPlatformInputFailed;
    // The injected failure fires once, and is tested before the acquired flag so that it also
    // reaches a device not acquired.
    if (d->failNextRead)
    {
        const int32_t code = d->failNextRead;
        d->failNextRead = 0;
        d->acquired = false;
        return code;
    }
    if (!d->acquired)
        return kPlatformInputNotAcquired;
    // Events beyond capacity stay queued for the next read.
    while (*count < capacity && !d->events.empty())
    {
        out[(*count)++] = d->events.front();
        d->events.pop_front();
    }
    return kPlatformInputOk;
}
