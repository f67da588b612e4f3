// Instance streams of the per-base records.
#include "render/trees/graphics/TreeInstancing.h"

#include "render/trees/kit/KitVertexDecl.h"
#include "render/trees/manager/frSpeedTreeForest.h"

#include <cstddef>
#include <cstring>

// Position and scale are copied as one 16-byte run.
static_assert(offsetof(frSpeedTreeKitInstance, scale) == offsetof(frSpeedTreeKitInstance, position) + 12,
              "the placement's scale follows its position");

const TreeKit::VertexDecl& TreeInstanceVertexDecl()
{
    // Built once, on the first call, and shared by the streams. Three groups of four floats and
    // one uint add up to 3 x 16 + 4 = 52 bytes, the size of TreeInstanceRecord.
    static const TreeKit::VertexDecl decl = [] {
        TreeKit::VertexDecl d;
        d.Set(0, 1, TreeKit::kDataFullFloat, 4);
        d.Set(1, 1, TreeKit::kDataFullFloat, 4);
        d.Set(2, 1, TreeKit::kDataFullFloat, 4);
        d.Set(3, 1, TreeKit::kDataUint, 1);
        d.vertexSize = sizeof(TreeInstanceRecord);
        return d;
    }();
    return decl;
}

namespace
{
// Prepares both managers, since the update functions switch between them as they write. A failed
// stream does not stop the others, and result is true only when each requested stream already had
// its buffer or has just got one.
bool InitTreeStreamSet(TreeInstancingSet& set, uint32_t streams, std::vector<CGeometryBufferRI>* geometry)
{
    bool ok = true;
    for (CInstancingMgrf3d& m : set.managers)
    {
        m.recordSize = sizeof(TreeInstanceRecord);
        m.geometry = geometry;
        // The stream count only grows here, so asking for fewer levels keeps the extra streams.
        if (m.streams.size() < streams)
            m.ResizeStreams(streams);
        for (uint32_t i = 0; i < streams; ++i)
        {
            CGeometryBufferRI& g = m.streams[i].geometry;
            if (g.device.instanceBuffer)
                continue;
            const bool declared = g.SetVertexDecl(TreeInstanceVertexDecl(), nullptr, nullptr);
            // ok stands last so that a stream is still created after an earlier one failed; a
            // failed declaration skips the creation.
            ok = declared && CInstancingMgrf3d::CreateInstanceStream(g) && ok;
        }
    }
    set.result = ok;
    return ok;
}
} // namespace

bool InitTreeInstanceStreams(TreeInstancingSet& set, uint32_t lods, std::vector<CGeometryBufferRI>* geometry)
{
    // Missing geometry counts as success but leaves result as it was, so a caller that tests
    // result tries again later.
    if (!geometry || geometry->empty())
        return true;
    return InitTreeStreamSet(set, lods, geometry);
}

bool InitBillboardInstanceStreams(TreeInstancingSet& set, std::vector<CGeometryBufferRI>* billboard)
{
    if (!billboard || billboard->empty())
        return true;
    return InitTreeStreamSet(set, 1, billboard);
}

bool UpdateTreeInstances(TreeInstancingSet& set, uint32_t lods, const TreeVisibleEntry* entries, uint32_t count)
{
    if (!count || !lods)
        return true;
    set.current ^= 1u;
    CInstancingMgrf3d& m = set.managers[set.current];
    // A write cursor per level, kept on the stack for the usual few levels.
    constexpr uint32_t kStackLevels = 8;
    uint8_t* stackStart[kStackLevels];
    uint8_t* stackCursor[kStackLevels];
    std::vector<uint8_t*> heapStart, heapCursor;
    uint8_t** start = stackStart;
    uint8_t** cursor = stackCursor;
    if (lods > kStackLevels)
    {
        heapStart.resize(lods);
        heapCursor.resize(lods);
        start = heapStart.data();
        cursor = heapCursor.data();
    }
    // Each level is locked for the full count because the spread over the levels is not known yet:
    // 10 entries and 2 levels take room for 10 in both streams. A failed lock leaves a null
    // cursor, which the loop below skips.
    for (uint32_t i = 0; i < lods; ++i)
        start[i] = cursor[i] = static_cast<uint8_t*>(m.LockInstances(i, count));
    for (uint32_t e = 0; e < count; ++e)
    {
        const TreeVisibleEntry& entry = entries[e];
        // The cast turns a level of -1, which LodIndex gives for a tree without levels, into a
        // huge number, so one comparison rejects both ends.
        if (uint32_t(entry.lod) >= lods || !cursor[entry.lod] || !entry.instance)
            continue;
        const frSpeedTreeKitInstance& in = *entry.instance;
        uint8_t* out = cursor[entry.lod];
        // The offsets below follow TreeInstanceRecord and the declaration above; the three have to
        // change together.
        std::memcpy(out, in.position, 16);  // position and scale
        std::memcpy(out + 16, in.up, 12);
        std::memcpy(out + 28, &entry.fade, 4);
        std::memcpy(out + 32, in.right, 12);
        std::memcpy(out + 44, &entry.lodBlend, 4);
        std::memset(out + 48, 0, 4);
        cursor[entry.lod] = out + sizeof(TreeInstanceRecord);
    }
    // The unlock is given the number written, not the number locked: a cursor 156 bytes past its
    // start means 3 records, and a null cursor gives 0.
    for (uint32_t i = 0; i < lods; ++i)
        m.UnlockInstances(i, uint32_t((cursor[i] - start[i]) / sizeof(TreeInstanceRecord)));
    return true;
}

uint32_t UpdateBillboardInstances(TreeInstancingSet& set, const TreeInstanceRecord* const* cells, const uint32_t* cellCounts,
                                  uint32_t cellCount)
{
    // A null cell counts as 0 here and is skipped in the copy below, which keeps the locked size
    // equal to what is written.
    uint32_t sum = 0;
    for (uint32_t c = 0; c < cellCount; ++c)
        sum += cells[c] ? cellCounts[c] : 0;
    if (!sum)
        return 0;
    set.current ^= 1u;
    CInstancingMgrf3d& m = set.managers[set.current];
    auto* out = static_cast<uint8_t*>(m.LockInstances(0, sum));
    if (!out)
    {
        // The lock call is paired with an unlock even when it gave no memory, here with a count of
        // 0.
        m.UnlockInstances(0, 0);
        return 0;
    }
    for (uint32_t c = 0; c < cellCount; ++c)
        if (cells[c] && cellCounts[c])
        {
            // Cells of 3 and 5 records land back to back: the second starts at byte 156 and the
            // sum is 8.
            std::memcpy(out, cells[c], size_t(cellCounts[c]) * sizeof(TreeInstanceRecord));
            out += size_t(cellCounts[c]) * sizeof(TreeInstanceRecord);
        }
    m.UnlockInstances(0, sum);
    return sum;
}

void ReleaseInstanceStreams(TreePerBaseInstancing& record)
{
    for (CInstancingMgrf3d& m : record.trees3d.managers)
        m.ReleaseStreams();
    for (CInstancingMgrf3d& m : record.billboards.managers)
        m.ReleaseStreams();
}
