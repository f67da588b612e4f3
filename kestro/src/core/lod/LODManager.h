// Level-of-detail entries handed out from fixed pools: a default pool and one pool per named
// group, each with its own thresholds. Allocation, release and construction are not locked:
// the world calls them from one task at a time. Update runs on a task and fans the used entries
// out to consumer tasks over a buffered channel.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

struct LODEntry
{
    uint32_t first;
    uint32_t words[4];
    float distance;
    uint32_t word;
    int32_t index;
    uint64_t value;
    uint8_t flags[2];   // both 1 while handed out
    uint16_t nextFree;  // 0xFFFF ends the free list
};

// What the update reads of the camera and the views (the scene side fills these).
struct LODCameraInfo
{
    float fieldOfView;
};

struct LODViewInfo
{
    uint32_t viewMask;
};

class LODManager
{
public:
    static constexpr uint16_t kEndOfList = 0xFFFF;

    class EntryPool
    {
    public:
        // Capacity is limited to 65535 entries; null entries when the allocation fails.
        EntryPool(uint32_t capacity, const int32_t* thresholds, uint32_t thresholdCount);
        ~EntryPool();
        EntryPool(const EntryPool&) = delete;
        EntryPool& operator=(const EntryPool&) = delete;

        LODEntry* Allocate();
        bool Owns(const LODEntry* entry) const { return entries && entry >= entries && entry < entries + capacity; }
        void Free(LODEntry* entry);

        uint16_t highWaterMark = 0;  // one past the highest index ever handed out
        uint16_t freeHead = 0;
        uint32_t capacity = 0;
        LODEntry* entries = nullptr;
        fLiteArray<int32_t> thresholds;
    };

    struct GroupParams
    {
        const char* name;
        uint32_t capacity;
        const int32_t* thresholds;
        uint32_t thresholdCount;
    };

    struct Params
    {
        uint32_t defaultCapacity;
        const int32_t* defaultThresholds;
        uint32_t defaultThresholdCount;
        const GroupParams* groups;
        uint32_t groupCount;
    };

    // One chunk of a pool handed to the update's consumers.
    struct Chunk
    {
        EntryPool* pool;
        uint16_t first;
        uint16_t end;
    };

    struct UpdateStats
    {
        float zoomFactor = 0;
        uint32_t viewMask = 0;
        uint32_t chunkSize = 0;
        uint32_t chunksSent = 0;
        uint32_t consumers = 0;
        uint32_t chunksReceived = 0;
    };

    explicit LODManager(const Params& params);
    virtual ~LODManager();
    LODManager(const LODManager&) = delete;
    LODManager& operator=(const LODManager&) = delete;

    virtual uint32_t* TypeId(uint32_t* out) const;
    virtual uint32_t IsLODManager() const { return 1; }
    // From the group's pool, else from the default pool; null when both are exhausted.
    virtual LODEntry* AllocateEntry(const SymbolHandle& group);
    // Entries of no pool are ignored.
    virtual void FreeEntry(LODEntry* entry);
    virtual void ReleaseAttached(uint32_t keep);
    // Must run on a task: it waits for its consumers.
    virtual void Update(const LODCameraInfo* camera, const LODViewInfo* const* views, uint32_t viewCount);

    void SetAttached(class LODAttachment* attached);
    EntryPool& DefaultPool() { return *m_defaultPool; }
    EntryPool* GroupPool(const SymbolHandle& group);
    const UpdateStats& LastUpdate() const { return m_stats; }

    // Chunk size for a total of used entries: 8 below 144, else total / 16.
    static uint32_t ChunkSizeFor(uint32_t total) { return total < 144 ? 8 : total / 16; }
    // tan(fov) / tan(0.75) with the four-lane sine and cosine; 1 without a camera.
    static float ZoomFactor(const LODCameraInfo* camera);

    // The element buffer shared by every update (128 chunks), made when the engine systems
    // start and freed when they stop; without it an update uses a buffer of its own.
    static bool InitialiseSharedBuffer();
    static void ShutdownSharedBuffer();

private:
    EntryPool* m_defaultPool = nullptr;
    class LODAttachment* m_attached = nullptr;
    fTreeMap<SymbolHandle, EntryPool*> m_groups;
    UpdateStats m_stats;
};

// An object a manager owns and releases through its virtual destructor.
class LODAttachment
{
public:
    virtual ~LODAttachment() = default;
};
