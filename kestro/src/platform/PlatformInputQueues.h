// The part every input back end shares: device records with their buffered event queues,
// opening, acquisition and reads. A back end adds how devices are found and what feeds them.
// One mutex guards the records; feeders push under it from the window thread.
#pragma once

#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/RuntimeAllocator.h"

#include <deque>
#include <mutex>

class PlatformInputQueues : public PlatformInputBackend
{
public:
    static constexpr uint32_t kQueueLimit = 1024;

    void CloseDevice(uint64_t id) override;
    int32_t Acquire(uint64_t id) override;
    void Unacquire(uint64_t id) override;
    int32_t ReadEvents(uint64_t id, PlatformInputEvent* out, uint32_t capacity, uint32_t* count) override;

protected:
    struct Device
    {
        PlatformInputDeviceInfo info;
        int32_t instance = -1;    // the back end's own number for the device
        void* handle = nullptr;  // the back end's open device
        bool open = false;
        bool acquired = false;
        bool failAcquire = false;
        bool failOpen = false;
        int32_t failNextRead = 0;
        uint32_t sequence = 0;
        std::deque<PlatformInputEvent, RuntimeAllocator<PlatformInputEvent>> events;
    };
    // Under m_mutex.
    Device* Find(uint64_t id);
    // Appends an event to an open device; the oldest goes when the queue is full.
    void Push(Device* d, uint32_t offset, uint32_t data, uint32_t timeStamp = 0);

    std::mutex m_mutex;
    RuntimeVector<Device> m_devices;
};
