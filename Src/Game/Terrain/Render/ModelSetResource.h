// The "model-set" resource type (category VELK, version 519, extension "mdls") and the "model"
// type beside it: one resource holding several models and the GPU buffers they draw from, loaded
// in stages (0 the names block, 1 the header data, 2 + b buffer b) and fixed up in place: offsets
// become pointers, name indices interned symbols. Invariant: a model set's records are used only
// after every array, name index, index-map range and draw index was found inside the data read,
// and a primitive points at a buffer only while that buffer's stage is loaded.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <atomic>
#include <cstdint>

namespace Game::Terrain
{
// A counted GPU buffer of a model set: locked whole for its stage's read, committed when the
// stage completes.
class ModelSetGpuBuffer
{
public:
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint64_t Size() const { return m_size; }
    // The buffer's memory, or null when it cannot be locked.
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    // Unlocks and marks the contents ready for drawing.
    virtual void Commit() = 0;
    virtual bool Ready() const = 0;

protected:
    explicit ModelSetGpuBuffer(uint64_t size) : m_size(size) {}
    virtual ~ModelSetGpuBuffer() = default;

private:
    std::atomic<int32_t> m_refs{1};
    uint64_t m_size;
};

// Makes a model set's GPU buffers (one reference each), null when it cannot.
class ModelSetBufferFactory
{
public:
    virtual ~ModelSetBufferFactory() = default;
    virtual ModelSetGpuBuffer* CreateVertexBuffer(uint64_t bytes) = 0;
    virtual ModelSetGpuBuffer* CreateIndexBuffer(uint64_t bytes) = 0;
};

// Buffers in processor memory with the device's count of locked buffers; tests may make the
// next locks fail.
class ModelSetDeviceBuffers;

class ModelSetMemoryBuffers final : public ModelSetBufferFactory
{
public:
    ModelSetGpuBuffer* CreateVertexBuffer(uint64_t bytes) override;
    ModelSetGpuBuffer* CreateIndexBuffer(uint64_t bytes) override;
    int32_t LockedCount() const { return m_locked.load(); }
    int32_t LiveCount() const { return m_live.load(); }
    void FailNextLocks(uint32_t n) { m_failLocks.store(n); }

    std::atomic<int32_t> m_locked{0};
    std::atomic<int32_t> m_live{0};
    std::atomic<uint32_t> m_failLocks{0};
};

// Told when a model's runtime block is released (with the model record).
class ModelRuntimeListener
{
public:
    virtual ~ModelRuntimeListener() = default;
    virtual void OnModelRuntimeReleased(const void* modelRecord) = 0;
};

// The record layouts (bytes; little endian, pointers 8 bytes).
namespace ModelSetLayout
{
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kBufferCount = 2, kModelCount = 4, kNameCount = 6;
constexpr uint32_t kStage1 = 16, kBuffers = 24, kModels = 32;
constexpr uint32_t kBufferRecordBytes = 88, kModelRecordBytes = 136;
constexpr uint32_t kBufSystemSize = 0, kBufSystem = 8, kBufVertexSize = 16, kBufVertex = 32, kBufExtra = 40,
                   kBufIndexSize = 56, kBufIndex = 64, kBufFlags = 80;
constexpr uint16_t kBufFlagStreamed = 0x4, kBufFlagLoaded = 0x8000;
constexpr uint32_t kModelHeader = 0, kModelNameCount = 48, kModelPrimitiveCount = 50, kModelIndexMapCount = 52,
                   kModelDrawCount = 60, kModelNames = 72, kModelNameBytes = 80, kModelPrimitives = 88, kModelIndexMap = 96,
                   kModelDraws = 104, kModelRuntime = 112, kModelPhysics = 120, kModelLOD = 128;
constexpr uint32_t kPrimitiveBytes = 32, kPrimBuffer = 0, kPrimBufferIndex = 8, kPrimFirst = 24, kPrimEnd = 26;
constexpr uint32_t kIndexMapBytes = 4, kIndexMapDraw = 2;
constexpr uint32_t kDrawBytes = 40, kDrawBuffer = 0;
constexpr uint32_t kRuntimeSizeA = 10, kRuntimeSizeB = 12;
constexpr uint32_t kLODCount = 0, kLODRecords = 16, kLODRecordsFrom = 71, kLODRecordBytes = 144;
constexpr uint32_t kLodL = 16, kLodH = 24, kLodO = 56, kLodSub = 72, kLodLData = 80, kLodHData = 88, kLodOData = 96,
                   kLodH4Data = 104;
constexpr uint32_t kSubCount80 = 28, kSubCount4 = 31, kSubEntries80 = 32, kSubEntries4 = 40, kSubEntriesFrom = 63;
constexpr uint32_t kSubEntryBytes = 80;
} // namespace ModelSetLayout

// The physics library's fix-up of one physics description at `description`, whose data may run
// up to `end`: where its data ends, or null when it does not fit. Without a library the stand-in
// reads a u32 byte count (at least 16) at the description's start.
using ModelSetPhysicsFixUp = const uint8_t* (*)(uint8_t* description, const uint8_t* end);

class ModelSetLoader final : public ResourceTypeLoaderBase
{
public:
    // header is the resource's resident record; the factory makes its GPU buffers.
    ModelSetLoader(uint8_t* header, ModelSetBufferFactory* buffers);
    ~ModelSetLoader() override;

    bool PrepareChunk(uint32_t size, uint32_t stage) override;
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t stage) override;
    ResourceExternalLoad* TakeExternalLoad() override { return nullptr; }
    void FinaliseChunkWithLinks(uint32_t stage, ResourceNamedLink* links, uint64_t count) override;
    void FinaliseChunk(uint32_t stage) override { FinaliseChunkWithLinks(stage, nullptr, 0); }
    void ReleaseChunk(uint32_t stage) override;
    // Stage 1 takes the model handles.
    uint32_t DirectoryPass() override { return 1; }
    // Frees what a stage allocated when its load is given up before it completed.
    void FreeStage(uint32_t stage);

    // Whether stage 1's data was found sound (false also before it completed).
    bool Stage1Sound() const { return m_stage1Sound; }

private:
    bool Stage1Valid() const;
    void FixUpStage1(ResourceNamedLink* links, uint64_t count);
    void CompleteBuffer(uint32_t b);
    void ReleaseBuffer(uint32_t b);
    void ReleaseStage1();
    uint8_t* BufferRecord(uint32_t b) const;
    void FreeNames();

    uint8_t* m_header;
    ModelSetBufferFactory* m_buffers;
    uint8_t* m_names = nullptr;
    uint64_t m_namesSize = 0;
    uint64_t m_stage1Size = 0;  // the file data's bytes after the symbol handles
    bool m_namesSound = false;
    bool m_stage1Sound = false;
    // Buffers locked by the stage being read (vertex, index).
    void* m_locked[2] = {nullptr, nullptr};
};

class ModelSetResourceType final : public ResourceTypeDesc
{
public:
    static constexpr uint32_t kVersion = 519;
    explicit ModelSetResourceType(ModelSetBufferFactory* buffers);
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;

private:
    ModelSetBufferFactory* m_buffers;
};

// The "model" type the model handles are typed by; its records come from their model set.
class ModelResourceType final : public ResourceTypeDesc
{
public:
    ModelResourceType();
};

namespace ModelSets
{
// Registers "model-set" and "model" once (start-up); the sets' buffers are made on the models'
// device (render start-up gives it) as their stages complete.
void Register();
void Unregister();
ModelSetResourceType* SetType();
ModelResourceType* ModelType();
ModelSetDeviceBuffers* DeviceBuffers();

// The sets with streamed buffers, and the listeners of released runtime blocks.
uint32_t StreamedSetCount();
bool IsStreamedSet(const void* header);
void AddRuntimeListener(ModelRuntimeListener* listener);
void RemoveRuntimeListener(ModelRuntimeListener* listener);
// Models of the sets whose stage 1 is loaded (the render line's count).
uint64_t LoadedModelCount();
void SetPhysicsFixUp(ModelSetPhysicsFixUp fixUp);
} // namespace ModelSets
} // namespace Game::Terrain
