// Instance streams of the per-base records.
#include "render/trees/graphics/TreeInstancing.h"

#include "render/trees/kit/KitVertexDecl.h"
#include "render/trees/manager/frSpeedTreeForest.h"

#include <cstring>

const TreeKit::VertexDecl& TreeInstanceVertexDecl()
{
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
bool InitTreeStreamSet(TreeInstancingSet& set, uint32_t streams, std::vector<CGeometryBufferRI>* geometry)
{
    bool ok = true;
    for (CInstancingMgrf3d& m : set.managers)
    {
        m.recordSize = sizeof(TreeInstanceRecord);
        m.geometry = geometry;
        if (m.streams.size() < streams)
            m.ResizeStreams(streams);
        for (uint32_t i = 0; i < streams; ++i)
        {
            CGeometryBufferRI& g = m.streams[i].geometry;
            if (g.device.instanceBuffer)
                continue;
            const bool declared = g.SetVertexDecl(TreeInstanceVertexDecl(), nullptr, nullptr);
            ok = declared && CInstancingMgrf3d::CreateInstanceStream(g) && ok;
        }
    }
    set.result = ok;
    return ok;
}
} // namespace

bool InitTreeInstanceStreams(TreeInstancingSet& set, uint32_t lods, std::vector<CGeometryBufferRI>* geometry)
{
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
    std::vector<uint8_t*> write(lods, nullptr);
    std::vector<uint32_t> written(lods, 0);
    for (uint32_t i = 0; i < lods; ++i)
        write[i] = static_cast<uint8_t*>(m.LockInstances(i, count));
    for (uint32_t e = 0; e < count; ++e)
    {
        const TreeVisibleEntry& entry = entries[e];
        if (entry.lod < 0 || uint32_t(entry.lod) >= lods || !write[entry.lod] || !entry.instance)
            continue;
        const frSpeedTreeKitInstance& in = *entry.instance;
        TreeInstanceRecord r;
        std::memcpy(r.position, in.position, sizeof r.position);
        r.scale = in.scale;
        std::memcpy(r.up, in.up, sizeof r.up);
        r.fade = entry.fade;
        std::memcpy(r.right, in.right, sizeof r.right);
        r.lodBlend = entry.lodBlend;
        r.tag = 0;
        std::memcpy(write[entry.lod] + size_t(written[entry.lod]) * sizeof r, &r, sizeof r);
        ++written[entry.lod];
    }
    for (uint32_t i = 0; i < lods; ++i)
        m.UnlockInstances(i, written[i]);
    return true;
}

uint32_t UpdateBillboardInstances(TreeInstancingSet& set, const TreeInstanceRecord* const* cells, const uint32_t* cellCounts,
                                  uint32_t cellCount)
{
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
        m.UnlockInstances(0, 0);
        return 0;
    }
    for (uint32_t c = 0; c < cellCount; ++c)
        if (cells[c] && cellCounts[c])
        {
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
