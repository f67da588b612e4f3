// The voxel writes of one terrain brush operation, or the values those writes replaced. Records
// are shared by the change list and the undo system through an atomic reference count; one task
// builds and merges a record at a time.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
struct VoxelSampleEdit
{
    int32_t x, y, z;
    int8_t value;
};

struct VoxelAttributeEdit
{
    int32_t x, y, z;
    uint64_t attributes;  // A in the low 16 bits, B in the high 32 bits
};

class TerrainEditRecord
{
public:
    explicit TerrainEditRecord(const VoxelBox& changeListRegion) : region(changeListRegion) {}
    virtual ~TerrainEditRecord() = default;
    TerrainEditRecord(const TerrainEditRecord&) = delete;
    TerrainEditRecord& operator=(const TerrainEditRecord&) = delete;

    void AddRef() { __atomic_add_fetch(&m_refCount, 1, __ATOMIC_RELAXED); }
    // The release that drops the count to 0 destroys the record.
    void Release()
    {
        if (__atomic_sub_fetch(&m_refCount, 1, __ATOMIC_ACQ_REL) == 0)
            delete this;
    }
    uint32_t RefCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_RELAXED); }

    void AddSampleEdit(const int32_t p[3], int8_t value) { sampleEdits.PushBack(VoxelSampleEdit{p[0], p[1], p[2], value}); }
    void AddAttributeEdit(const int32_t p[3], uint64_t attributes)
    {
        attributeEdits.PushBack(VoxelAttributeEdit{p[0], p[1], p[2], attributes});
    }

    // Both arrays sorted by (x, y, z), x most significant, as signed integers.
    void SortEdits();

    // Replace the accumulated record's arrays by the sorted merges; where both hold a voxel the
    // newer entry wins (MergeNewer) or the accumulated, older one (MergeOlder). Inputs sorted.
    static void MergeNewer(TerrainEditRecord& accumulated, const TerrainEditRecord& newer);
    static void MergeOlder(TerrainEditRecord& accumulated, const TerrainEditRecord& newer);

    VoxelBox region;
    fArray<VoxelSampleEdit> sampleEdits;
    fArray<VoxelAttributeEdit> attributeEdits;

private:
    uint32_t m_refCount = 1;
};
} // namespace Game::Terrain
