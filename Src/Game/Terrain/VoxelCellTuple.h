// Dual walks of the octrees: a cell tuple is the eight nodes that meet at one lattice point;
// subdividing it through the corner table gives the tuples of their children until the wanted cell
// size is reached. Parts of space where all eight entries are absent are uniform and skipped, so a
// walk costs in proportion to the stored surface. Records reach their consumer in batches of at
// most 256 from a buffer in the walker's frame; nothing here allocates.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

struct fCapsule;

namespace Game::Terrain
{
class VoxelCellCornerTable;

struct VoxelRaySegment;
template <typename Record>
class VoxelRecordBuffer;
struct VoxelCellRecord;

struct VoxelCellTuple
{
    // Entry 4·dx + 2·dy + dz: the node dx, dy, dz steps above the lower corner node (leaves at the
    // finest level); null where absent.
    void* nodes[8];
    // Extent = size on every axis; the tuple's cells have their min corners in [min, max).
    VoxelBox box;
    uint32_t size;
    uint8_t absentFill;  // bit i: entry i is absent and reads outside
    uint8_t covered;     // bit i: entry i lies inside the grid

    VoxelOctreeNode* Node(int i) const { return static_cast<VoxelOctreeNode*>(nodes[i]); }
    VoxelLeafCell* Leaf(int i) const { return static_cast<VoxelLeafCell*>(nodes[i]); }

    // Sub-tuple of octant i (cell row i of the corner table); false when it is to be skipped: at the
    // finest level unless all eight leaves exist, above it unless one entry exists.
    static bool MakeSubTuple(const VoxelCellCornerTable& table, const VoxelCellTuple& tuple, const int32_t mid[3],
                             int i, bool finest, VoxelCellTuple& out);
    // The first of i, i^1, i^2, i^4, i^3, i^5, i^6 whose covered bit is set, else i^7.
    static int NearestCoveredCorner(int i, uint8_t covered);
    // The outside-ness of corner i of a tuple whose entries are cells of size a: read through the
    // nearest covered entry at its min-corner voxel (or the leaf itself at a = 1).
    static bool CornerSign(const VoxelCellTuple& tuple, int i, uint32_t a);

    // The broad phases of the exact queries: every cell of size a under the tuple that the shape
    // may touch, in no order along it. Octant boxes are closed; the ray's are grown by 0.0001.
    static void WalkAlongRay(const VoxelCellCornerTable& table, const VoxelCellTuple& tuple, const VoxelRaySegment& ray,
                             uint32_t a, VoxelRecordBuffer<VoxelCellRecord>& out);
    static void WalkAlongCapsule(const VoxelCellCornerTable& table, const VoxelCellTuple& tuple, const fCapsule& capsule,
                                 uint32_t a, VoxelRecordBuffer<VoxelCellRecord>& out);
};

// A segment in voxel units: origin + s·delta for s in [0, 1]; inverse holds 1 / delta per axis
// with components below 1e-6 in size taken as 1e-6 of their sign.
struct VoxelRaySegment
{
    float origin[3];
    float delta[3];
    float inverse[3];

    static VoxelRaySegment Make(const float origin[3], const float delta[3]);
    // Slab test against the closed box [lo, hi]: the entry clamped to 0 lies within the segment.
    bool HitsBox(const float lo[3], const float hi[3]) const;
};

// Four nodes across a face (entry 2·p + q by the face's in-plane axes of the corner table).
struct VoxelFaceTuple
{
    void* nodes[4];
    VoxelBox box;
    uint32_t size;
    uint8_t absentFill;
    uint8_t covered;

    VoxelOctreeNode* Node(int i) const { return static_cast<VoxelOctreeNode*>(nodes[i]); }

    static bool MakeSubTuple(const VoxelCellCornerTable& table, const VoxelFaceTuple& tuple, const VoxelFaceRecord& face,
                             const int32_t mid[3], int i, bool finest, VoxelFaceTuple& out);
};

struct VoxelCellRecord
{
    int32_t min[3];
    int32_t max[3];
    uint32_t caseBits;  // bit j: corner j = min + (bit 2, bit 1, bit 0 of j)·cell size is outside
};

struct VoxelTransitionCellRecord
{
    VoxelFaceRecord face;
    uint32_t caseBits;  // 9 bits: sample k of the face's 3x3 samples is outside
};

struct VoxelEdgeCrossing
{
    int32_t x, y, z;  // the edge's lower end point
    uint8_t axis;     // 0 = z, 1 = y, 2 = x
    uint8_t signs;    // bit 0: lower end outside; bit 1: upper end outside
};

struct VoxelLeafRef
{
    VoxelLeafCell* leaf;
    int32_t x, y, z;
};

// Receives batches of records; level is the cell size of the gather (1 for edge crossings).
template <typename Record>
class VoxelRecordConsumer
{
public:
    virtual ~VoxelRecordConsumer() = default;
    virtual uint32_t Consume(const Record* records, uint32_t count, uint32_t level) = 0;
};

// Delivers a full buffer at once; the driver flushes what is left at the end.
template <typename Record>
class VoxelRecordBuffer
{
public:
    static constexpr uint32_t kCapacity = 256;

    VoxelRecordBuffer(VoxelRecordConsumer<Record>* consumer, uint32_t level) : m_consumer(consumer), m_level(level) {}

    void Append(const Record& r)
    {
        m_records[m_count++] = r;
        if (m_count == kCapacity)
        {
            m_result = m_consumer->Consume(m_records, m_count, m_level);
            m_delivered = true;
            m_count = 0;
        }
    }
    // Delivers what is left; the consumer's result of the last delivery, 0 when nothing was left.
    uint32_t Flush()
    {
        if (m_count == 0)
            return 0;
        m_result = m_consumer->Consume(m_records, m_count, m_level);
        m_delivered = true;
        m_count = 0;
        return m_result;
    }
    uint32_t Count() const { return m_count; }
    uint32_t LastResult() const { return m_result; }

private:
    VoxelRecordConsumer<Record>* m_consumer;
    uint32_t m_count = 0;
    uint32_t m_level;
    uint32_t m_result = 0;
    bool m_delivered = false;
    Record m_records[kCapacity];
};

// The emitters the region walks call at their target size.
void VoxelEmitCell(VoxelRecordBuffer<VoxelCellRecord>& buffer, const VoxelCellTuple& tuple, uint32_t a);
void VoxelEmitEdgeCrossings(VoxelRecordBuffer<VoxelEdgeCrossing>& buffer, const VoxelCellTuple& tuple,
                            const VoxelBox& region, uint32_t a);
void VoxelEmitTransitionCell(VoxelRecordBuffer<VoxelTransitionCellRecord>& buffer, const VoxelCellCornerTable& table,
                             const VoxelFaceTuple& tuple, const VoxelFaceRecord& face);
void VoxelEmitFaceEdgeCrossings(VoxelRecordBuffer<VoxelEdgeCrossing>& buffer, const VoxelFaceTuple& tuple,
                                const VoxelFaceRecord& face, uint32_t a, uint32_t side);

// Descends child c at every level down to size 2: the leaf's (sample > 0), or the fill where the
// path ends.
bool VoxelReadCornerSign(const VoxelOctreeNode* node, int c);

// The recursive region walks started by the gathers of VoxelGridView.
void VoxelRegionWalkCells(const VoxelCellCornerTable& table, const VoxelCellTuple& tuple, const VoxelBox& region,
                          uint32_t a, VoxelRecordBuffer<VoxelCellRecord>& out);
void VoxelRegionWalkEdgeCrossings(const VoxelCellCornerTable& table, const VoxelCellTuple& tuple, const VoxelBox& region,
                                  uint32_t a, VoxelRecordBuffer<VoxelEdgeCrossing>& out);
void VoxelRegionWalkTransitionFaces(const VoxelCellCornerTable& table, const VoxelFaceTuple& tuple,
                                    const VoxelFaceRecord& face, uint32_t a,
                                    VoxelRecordBuffer<VoxelTransitionCellRecord>& out);
void VoxelRegionWalkFaceEdgeCrossings(const VoxelCellCornerTable& table, const VoxelFaceTuple& tuple,
                                      const VoxelFaceRecord& face, uint32_t a, uint32_t side,
                                      VoxelRecordBuffer<VoxelEdgeCrossing>& out);
} // namespace Game::Terrain
