// The "voxelskirt" resource type (category "VELK", version 3) of the voxel terrain's skirt data:
// a resident record and one data block whose offsets the loader turns into addresses. Invariant:
// a record is usable (block non-null) only once every array, list, point run and name it names was
// found inside the block; a damaged block is freed and the record stays unloaded.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"

#include <cstdint>

// The start of the load request a skirt loader serves.
struct VoxelSkirtRequest
{
    void* buffer;
    uint64_t byteSize;
};

// The resident record (104 bytes, little endian). In the file every offset field holds a byte
// offset from the start of the data block; after the fix-up it holds the address of that place.
struct VoxelSkirtRecord
{
    VoxelSkirtRequest request;  // data block (null while not loaded) and its size
    uint64_t width;
    uint64_t depth;
    float cellSize;
    uint32_t padding;
    uint64_t heights;      // width x depth floats, rows by z
    uint64_t colours;      // width x depth RGBA bytes
    uint64_t lists;        // placement lists of the first kind, 32 bytes each
    uint64_t listCount;
    uint64_t radiusLists;  // placement lists of the second kind, 24 bytes each
    uint64_t radiusListCount;
    uint64_t names;        // offsets of NUL-terminated prefab names
    uint64_t nameCount;

    bool Loaded() const { return request.buffer != nullptr; }
};
static_assert(sizeof(VoxelSkirtRecord) == 104, "the voxel skirt record is 104 bytes");

// A placement list of the first kind: points get the height source's height; the outside prefab is
// placed beyond the terrain's grid, the inside one (-1 for none) within it.
struct VoxelSkirtPlacementList
{
    uint64_t points;  // 16-byte points x, y, z, w (w: rotation about y in radians)
    uint64_t pointCount;
    uint64_t outsideName;
    int64_t insideName;
};
static_assert(sizeof(VoxelSkirtPlacementList) == 32);

// A placement list of the second kind: points used as stored, w is the entity's "Radius".
struct VoxelSkirtRadiusList
{
    uint64_t points;
    uint64_t pointCount;
    uint64_t name;
};
static_assert(sizeof(VoxelSkirtRadiusList) == 24);

// Checks, then relocates: false (nothing changed) unless every array lies inside the block without
// overflow, each is aligned for its element, every name ends inside the block, every name index is
// below the name count (or -1 for an inside prefab) and the tables the fix-up rewrites (both list
// tables, the name table) share no bytes with each other or with any name.
bool VoxelSkirtFixUp(VoxelSkirtRecord& record);
// The checks of VoxelSkirtFixUp alone, over a block at `block` of the record's recorded size.
bool VoxelSkirtBlockIsSound(const VoxelSkirtRecord& record, const uint8_t* block);
// Frees the block and nulls the block and the five offset fields.
void VoxelSkirtFreeBlock(VoxelSkirtRecord& record);

class VoxelSkirtLoader : public ResourceTypeLoaderBase
{
public:
    // request is the start of the resource's VoxelSkirtRecord.
    explicit VoxelSkirtLoader(VoxelSkirtRequest* request) : m_request(request) {}

    // With a non-zero flag does nothing and answers false; otherwise allocates the request's
    // byte size (16-byte aligned) into its buffer and answers whether that succeeded.
    bool PrepareChunk(uint32_t unused, uint32_t flag) override;
    // Stage 0 reads the whole block; other stages are refused.
    bool ReadChunk(ResourceContentReader& reader, uint32_t size, uint32_t stage) override;
    // Stage 0: the checked fix-up; a damaged block is freed and the record stays unloaded.
    void FinaliseChunk(uint32_t stage) override;
    void ReleaseChunk(uint32_t stage) override;

    VoxelSkirtRequest* Request() const { return m_request; }

private:
    VoxelSkirtRequest* m_request;
};

class VoxelSkirtResourceType : public ResourceTypeDesc
{
public:
    // Created by the start-up content step; the pointer is cleared by the destructor.
    static VoxelSkirtResourceType* Create();
    static VoxelSkirtResourceType* Get() { return s_instance; }
    ~VoxelSkirtResourceType() override;

    // data is the load request (a VoxelSkirtRequest); null when out of memory.
    ResourceTypeLoaderBase* CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType) override;

private:
    VoxelSkirtResourceType();
    static VoxelSkirtResourceType* s_instance;
};
