// The model resources the atlas and extrusion renderers draw: "modelSet2" (a set of models with
// their shared names, vertex declarations and GPU buffer sets), "model2" (one model of a set; its
// data is the model record, set when the set's stage 1 is finalised) and "model2stream" (one
// further buffer set loaded on its own). A set loads in stages: 0 the names and declarations, 1
// the records and the models' variable data, 2 + b buffer set b.
//
// Invariant: no pointer of a set is written before every record and variable part was found
// inside its block, every index below its count and every mesh's index and vertex range inside
// its buffer set; a set that fails a check stays unloaded (its buffer stages then fail).
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <cstdint>
#include <cstring>

class f3dBuffer;
class f3dDevice;
class f3dInputLayout;

// Byte offsets of the records (little endian, 8-byte pointers).
namespace frModelLayout
{
// The set's resident record. Bytes 16 to 48 are the run time's own.
constexpr uint32_t kSetRecordBytes = 48;
constexpr uint32_t kSetBufferSetCount = 4, kSetModelCount = 6, kSetNameCount = 8, kSetDeclarationCount = 10;
constexpr uint32_t kSetBlock = 16, kSetBufferSets = 24, kSetModels = 32, kSetBlockBytes = 40;

constexpr uint32_t kBufferSetBytes = 80;
constexpr uint32_t kBufAuxSize = 0, kBufAux = 8, kBufIndexSize = 16, kBufIndex = 24, kBufVertexSize = 40,
                   kBufVertex = 48, kBufStream1 = 64, kBufStream2 = 72;
// The loader's state of a buffer set (run time): 0 nothing, 1 processor copies in the index and
// vertex slots (between Prepare and Finish), 2 GPU buffers in those slots.
constexpr uint32_t kBufState = 56;
// The set is fixed up (bit 63 of the block's byte count).
constexpr uint64_t kSetFixedUp = uint64_t(1) << 63;

// A model stream's resident record: the sizes of its one buffer set from the file, then that
// buffer-set record as the run time fills it.
constexpr uint32_t kStreamRecordBytes = 128;
constexpr uint32_t kStreamAuxSize = 0, kStreamIndexSize = 8, kStreamVertexSize = 16, kStreamOffset1 = 24,
                   kStreamOffset2 = 32, kStreamBufferSet = 48;

constexpr uint32_t kModelBytes = 168;
// The bounding sphere: centre x, y, z, then the radius.
constexpr uint32_t kModelSphereCentre = 24;
constexpr uint32_t kModelRadius = 36, kModelMaterialCount = 40, kModelLodCount = 42, kModelMeshRefCount = 44,
                   kModelMeshCount = 46, kModelSecondaryCount = 48, kModelCount32 = 50, kModelCount34 = 52,
                   kModelEntryCountA = 56, kModelEntryCountB = 58, kModelEntryCountC = 60;
constexpr uint32_t kModelSet = 64, kModelLink = 72, kModelMaterials = 80, kModelMaterialExtra = 88, kModelLods = 96,
                   kModelMeshRefs = 104, kModelMeshes = 112, kModelSecondaries = 120, kModelRecords36 = 128,
                   kModelRecords20 = 136, kModelSkeleton = 144, kModelSecondBlock = 152, kModelEntries = 160;

constexpr uint32_t kMaterialBytes = 4;
constexpr uint32_t kLevelBytes = 16;
constexpr uint32_t kLevelDistance = 0, kLevelFirstMeshRef = 8, kLevelEndMeshRef = 10, kLevelFirstSecondary = 12,
                   kLevelEndSecondary = 14;
constexpr uint32_t kMeshRefBytes = 4, kMeshRefMaterial = 0, kMeshRefMesh = 2;

constexpr uint32_t kMeshBytes = 80;
constexpr uint32_t kMeshBufferSet = 0, kMeshLayout = 8, kMeshDeclaration0 = 16, kMeshIndexCount = 24, kMeshSubParts = 32,
                   kMeshIndexOffset = 44, kMeshVertexOffset = 48, kMeshSubPartCount = 62, kMeshTextureScale = 72,
                   kMeshFlags = 76;
constexpr uint8_t kMeshFlagStrip = 0x40, kMeshFlagSubParts = 0x80, kMeshFlagLayoutBits = 0x3F;
// A vertex stream the mesh does not use (streams 1 and 2 only).
constexpr uint16_t kNoDeclaration = 0xFFFF;
constexpr uint32_t kSubPartBytes = 8;

constexpr uint32_t kSecondaryBytes = 112;
constexpr uint32_t kSecondaryBufferSet = 0, kSecondaryDeclaration = 8, kSecondaryIndexCount = 20;

constexpr uint32_t kRecord36Bytes = 36, kRecord20Bytes = 20, kEntryBytes = 8;
// The skeleton block's two size fields; together they are its size.
constexpr uint32_t kSkeletonSizeA = 10, kSkeletonSizeB = 12, kSkeletonMinBytes = 16;

// Stage 0's declaration element: semantic name index, format, semantic index.
constexpr uint32_t kElementBytes = 4;

template <typename T>
inline T Read(const void* p, uint32_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof(T));
    return v;
}
template <typename T>
inline void Write(void* p, uint32_t offset, T v)
{
    std::memcpy(static_cast<uint8_t*>(p) + offset, &v, sizeof(T));
}
template <typename T = uint8_t>
inline T* Pointer(const void* p, uint32_t offset)
{
    return reinterpret_cast<T*>(uintptr_t(Read<uint64_t>(p, offset)));
}
inline void SetPointer(void* p, uint32_t offset, const void* value)
{
    Write<uint64_t>(p, offset, uint64_t(reinterpret_cast<uintptr_t>(value)));
}
inline void ReadModelSphere(const void* model, float centre[3], float* radius)
{
    for (uint32_t a = 0; a < 3; ++a)
        centre[a] = Read<float>(model, kModelSphereCentre + 4 * a);
    *radius = Read<float>(model, kModelRadius);
}
} // namespace frModelLayout

// One entry of the shared layout cache: the three input layouts of a mesh's vertex streams (null
// for a stream it does not use) and the low six mesh flag bits. Sequence is the cache's count
// when the entry was made: a digit of the atlas draw sort key.
struct frModelLayoutEntry
{
    f3dInputLayout* layouts[3];  // one reference each
    uint8_t flags;
    uint32_t sequence;
};

// One entry of the shared buffer cache: a secondary mesh's input layout.
struct frModelBufferEntry
{
    f3dInputLayout* layout;  // one reference
};

// Told when a model's skeleton block is about to go with its set's stage 1.
class frModelSkeletonListener
{
public:
    virtual ~frModelSkeletonListener() = default;
    virtual void OnSkeletonReleased(const void* modelRecord, const void* skeleton) = 0;
};

// The staged loader of one model set (or, with stream set, of one model stream). The archive makes
// a new loader for the release of a part, so everything a later stage or the release needs lives
// in the resident record and the set's block, never in the loader.
class frModelSetLoader final : public ResourceTypeLoaderBase
{
public:
    frModelSetLoader(uint8_t* record, bool stream);
    ~frModelSetLoader() override;

    bool PrepareChunk(uint32_t size, uint32_t stage) override;
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t stage) override;
    void FinaliseChunkWithLinks(uint32_t stage, ResourceNamedLink* links, uint64_t count) override;
    void FinaliseChunk(uint32_t stage) override { FinaliseChunkWithLinks(stage, nullptr, 0); }
    void ReleaseChunk(uint32_t stage) override;
    // Stage 1 takes the models' links.
    uint32_t DirectoryPass() override { return 1; }

    // Frees what the stage's Prepare and Read made (a load given up before its Finish).
    void DiscardChunk(uint32_t stage);
    // Whether the set's stage 1 was found sound and fixed up.
    bool SetLoaded() const;

private:
    uint8_t* BufferSet(uint32_t b) const;
    bool ParseSet(ResourceNamedLink* links, uint64_t count);
    bool ParseNames(uint16_t* handles);
    bool BuildLayouts(uint8_t* room);
    void FreeSetBlock();
    void FreeStage0();
    void ReleaseSet();
    void ReleaseBufferSet(uint32_t b);

    uint8_t* m_record;
    bool m_stream;
    // Stage 0's block, read by this loader and parsed with stage 1.
    uint8_t* m_stage0 = nullptr;
    uint64_t m_stage0Bytes = 0;
};

class frModelSetResourceType final : public ResourceTypeDesc
{
public:
    static constexpr uint32_t kVersion = 21;
    frModelSetResourceType();
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
};

class frModelStreamResourceType final : public ResourceTypeDesc
{
public:
    frModelStreamResourceType();
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;
};

// "model2": the model's data is its record in the set; it reports no memory of its own.
class frModelResourceType final : public ResourceTypeDesc
{
public:
    frModelResourceType();
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void*) override
    {
        gpuBytes = cpuBytes = 0;
        return true;
    }
};

// Creates the three types and keeps the device for the loaders (render start-up). A second call
// without an unregister only replaces the device.
void RegisterModelResourceTypes(f3dDevice* device);
// The device the model loaders make their buffers on (null before render start-up).
f3dDevice* ModelResourceDevice();
// Empties both caches (releasing their references), deletes the types, forgets the device.
void UnregisterModelResourceTypes();
frModelSetResourceType* ModelSetResourceType();
frModelStreamResourceType* ModelStreamResourceType();
frModelResourceType* ModelResourceType();

// Entries of the two caches (the layout count is a digit range of the atlas sort key).
uint32_t ModelLayoutCacheCount();
uint32_t ModelBufferCacheCount();
// Models of the sets whose stage 1 is loaded.
uint64_t LoadedModel2Count();

void AddModelSkeletonListener(frModelSkeletonListener* listener);
void RemoveModelSkeletonListener(frModelSkeletonListener* listener);

// Triangles of a model's level: its mesh references' (strips: index count - 2, lists: index
// count / 3) plus its secondary references' index count / 3; 0 for a level the model lacks.
uint32_t GetModelLevelTriangleCount(const void* model, uint32_t level);

// GPU bytes of a buffer of count elements of elementSize: rounded up to 128.
inline uint64_t ModelGpuBufferBytes(uint64_t elementSize, uint64_t count) { return (elementSize * count + 127) & ~uint64_t(127); }
