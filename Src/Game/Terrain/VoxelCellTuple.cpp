// Cell tuples and face tuples: sub-tuples through the corner table, corner signs read through
// the nearest covered entry, the record emitters, and the region drivers of the views.
#include "Src/Game/Terrain/VoxelCellTuple.h"

#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGridView.h"

namespace Game::Terrain
{
namespace
{
bool IsPowerOfTwo(uint32_t v) { return v && (v & (v - 1)) == 0; }

// In-plane axis indices (0 x, 1 y, 2 z) of a face of axis code n: p the one of the higher octant
// bit, q the other; and the normal's index.
int FacePIndex(uint32_t n) { return n == 2 ? 1 : 0; }
int FaceQIndex(uint32_t n) { return n == 0 ? 1 : 2; }
int FaceNormalIndex(uint32_t n) { return 2 - int(n); }
// Octant bit of an axis index.
uint32_t OctantBitOfIndex(int axisIndex) { return 1u << (2 - axisIndex); }

// The octant bits that differ between face entries k and d (entry 2·p + q), as child-index bits.
uint32_t FaceFlipBits(uint32_t n, int k, int d)
{
    const int diff = k ^ d;
    return ((diff & 2) ? OctantBitOfIndex(FacePIndex(n)) : 0u) | ((diff & 1) ? OctantBitOfIndex(FaceQIndex(n)) : 0u);
}

int NearestCoveredFaceEntry(int k, uint8_t covered)
{
    if (covered & (1u << k))
        return k;
    const int order[4] = {k, k ^ 1, k ^ 2, k ^ 3};
    for (int d : order)
        if (covered & (1u << d))
            return d;
    return k ^ 3;
}

// Sign of a voxel reached from a node by first taking child `first`, then child `then` at every
// level below; the fill where the path ends.
bool ReadSignAlong(const VoxelOctreeNode* node, uint32_t first, uint32_t then)
{
    if (node->size == 2)
    {
        const VoxelLeafCell* l = node->leaf[first];
        return l ? l->sample > 0 : node->fill == 1;
    }
    const VoxelOctreeNode* c = node->child[first];
    if (!c)
        return node->fill == 1;
    return VoxelReadCornerSign(c, int(then));
}

// The sign of face entry k's sample at child c (in-plane bits plus the layer bit), read through
// the nearest covered entry when k lies outside the grid.
bool FaceSampleSign(const VoxelFaceTuple& t, uint32_t n, int k, uint32_t child, uint32_t layerBit, uint32_t a)
{
    const int d = NearestCoveredFaceEntry(k, t.covered);
    if (!t.nodes[d])
        return (t.absentFill >> d) & 1u;
    if (a == 1)
        return static_cast<const VoxelLeafCell*>(t.nodes[d])->sample > 0;
    const VoxelOctreeNode* node = t.Node(d);
    if (d == k)
        return ReadSignAlong(node, child, layerBit);
    const uint32_t flip = FaceFlipBits(n, k, d) | layerBit;
    return ReadSignAlong(node, flip, flip);
}

template <typename Tuple>
void SubBox(const Tuple& t, const int32_t mid[3], int i, VoxelBox& out)
{
    for (int a = 0; a < 3; ++a)
    {
        const bool high = (i >> (2 - a)) & 1;
        out.min[a] = high ? mid[a] : t.box.min[a];
        out.max[a] = high ? t.box.max[a] : mid[a];
    }
}
// The sub-tuple of octant i of a cell tuple (N = 8) or face tuple (N = 4): entry j is child c of
// tuple entry n, (n, c) = entry(j) of the corner table's row; an absent tuple entry passes its own
// fill and covered bits on. Skipped at the finest level unless all N exist, above it unless one does.
template <int N, bool finest, typename Tuple, typename Entry>
bool BuildSubTuple(const Tuple& t, const int32_t mid[3], int i, Tuple& out, Entry entry)
{
    int stored = 0;
    uint8_t fill = 0, covered = 0;
    for (int j = 0; j < N; ++j)
    {
        const VoxelCornerEntry& e = entry(j);
        if (const VoxelOctreeNode* n = t.Node(e.node))
        {
            VoxelOctreeNode* c = n->child[e.child];
            out.nodes[j] = c;
            covered |= uint8_t(1u << j);
            if (c)
                ++stored;
            else if constexpr (finest)
                return false;  // the finest level keeps only full tuples
            else if (n->fill == 1)
                fill |= uint8_t(1u << j);
        }
        else
        {
            if constexpr (finest)
                return false;
            out.nodes[j] = nullptr;
            fill |= uint8_t(((t.absentFill >> e.node) & 1u) << j);
            covered |= uint8_t(((t.covered >> e.node) & 1u) << j);
        }
    }
    if (finest ? stored < N : stored == 0)
        return false;
    out.absentFill = fill;
    out.covered = covered;
    out.size = t.size >> 1;
    SubBox(t, mid, i, out.box);
    return true;
}
} // namespace

bool VoxelReadCornerSign(const VoxelOctreeNode* node, int c)
{
    while (node->size > 2)
    {
        const VoxelOctreeNode* child = node->child[c];
        if (!child)
            return node->fill == 1;
        node = child;
    }
    const VoxelLeafCell* l = node->leaf[c];
    return l ? l->sample > 0 : node->fill == 1;
}

bool VoxelCellTuple::MakeSubTuple(const VoxelCellCornerTable& table, const VoxelCellTuple& t, const int32_t mid[3],
                                  int i, bool finest, VoxelCellTuple& out)
{
    const auto entry = [&](int j) -> const VoxelCornerEntry& { return table.Cell(i, j); };
    return finest ? BuildSubTuple<8, true>(t, mid, i, out, entry) : BuildSubTuple<8, false>(t, mid, i, out, entry);
}

int VoxelCellTuple::NearestCoveredCorner(int i, uint8_t covered)
{
    // Inside the grid every entry is covered: the corner itself, without the search.
    if (covered & (1u << i))
        return i;
    const int order[7] = {i, i ^ 1, i ^ 2, i ^ 4, i ^ 3, i ^ 5, i ^ 6};
    for (int d : order)
        if (covered & (1u << d))
            return d;
    return i ^ 7;
}

bool VoxelCellTuple::CornerSign(const VoxelCellTuple& t, int i, uint32_t a)
{
    const int d = NearestCoveredCorner(i, t.covered);
    if (!t.nodes[d])
        return (t.absentFill >> d) & 1u;
    if (a == 1)
        return t.Leaf(d)->sample > 0;
    // A stored entry (d = i) reads the voxel at its min corner; an entry beyond the grid reads the
    // covered neighbour's voxel on the far side of the flipped axes.
    return ReadSignAlong(t.Node(d), uint32_t(i ^ d), uint32_t(i ^ d));
}

bool VoxelFaceTuple::MakeSubTuple(const VoxelCellCornerTable& table, const VoxelFaceTuple& t, const VoxelFaceRecord& face,
                                  const int32_t mid[3], int i, bool finest, VoxelFaceTuple& out)
{
    const auto entry = [&](int k) -> const VoxelCornerEntry& { return table.Face(int(face.axis), i, k); };
    return finest ? BuildSubTuple<4, true>(t, mid, i, out, entry) : BuildSubTuple<4, false>(t, mid, i, out, entry);
}

void VoxelEmitCell(VoxelRecordBuffer<VoxelCellRecord>& buffer, const VoxelCellTuple& t, uint32_t a)
{
    VoxelCellRecord r;
    r.caseBits = 0;
    for (int i = 0; i < 8; ++i)
        if (VoxelCellTuple::CornerSign(t, i, a))
            r.caseBits |= 1u << i;
    for (int k = 0; k < 3; ++k)
    {
        r.min[k] = t.box.min[k];
        r.max[k] = t.box.max[k];
    }
    buffer.Append(r);
}

void VoxelEmitEdgeCrossings(VoxelRecordBuffer<VoxelEdgeCrossing>& buffer, const VoxelCellTuple& t,
                            const VoxelBox& region, uint32_t a)
{
    const bool s7 = VoxelCellTuple::CornerSign(t, 7, a);
    // (lower corner, axis code): the three edges that end at the cell's max corner.
    const int pairs[3][2] = {{6, 0}, {5, 1}, {3, 2}};
    for (const auto& pr : pairs)
    {
        // An edge with an end beyond the grid (or the view) is no voxel edge: reading the nearest
        // covered corner there would report a copy of an inner edge at a point nobody may read.
        if (!((t.covered >> pr[0]) & 1u) || !((t.covered >> 7) & 1u))
            continue;
        const bool s = VoxelCellTuple::CornerSign(t, pr[0], a);
        if (s == s7)
            continue;
        const int32_t p[3] = {t.box.min[0] + ((pr[0] >> 2) & 1) * int32_t(a), t.box.min[1] + ((pr[0] >> 1) & 1) * int32_t(a),
                              t.box.min[2] + (pr[0] & 1) * int32_t(a)};
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside &= p[k] >= region.min[k] && p[k] <= region.max[k];
        if (!inside)
            continue;
        buffer.Append(VoxelEdgeCrossing{p[0], p[1], p[2], uint8_t(pr[1]), uint8_t((s ? 1u : 0u) | (s7 ? 2u : 0u))});
    }
}

void VoxelEmitTransitionCell(VoxelRecordBuffer<VoxelTransitionCellRecord>& buffer, const VoxelCellCornerTable& table,
                             const VoxelFaceTuple& t, const VoxelFaceRecord& face)
{
    VoxelTransitionCellRecord r;
    r.caseBits = 0;
    for (int k = 0; k < 9; ++k)
    {
        const VoxelCornerEntry& e = table.Transition(int(face.axis), k);
        if (FaceSampleSign(t, face.axis, e.node, e.child, 0, t.size))
            r.caseBits |= 1u << k;
    }
    r.face = VoxelFaceRecord::ClipToBox(t.box, face);
    buffer.Append(r);
}

void VoxelEmitFaceEdgeCrossings(VoxelRecordBuffer<VoxelEdgeCrossing>& buffer, const VoxelFaceTuple& t,
                                const VoxelFaceRecord& face, uint32_t a, uint32_t side)
{
    const uint32_t n = face.axis;
    const int pi = FacePIndex(n), qi = FaceQIndex(n), ni = FaceNormalIndex(n);
    const uint32_t layer = side ? OctantBitOfIndex(ni) : 0u;
    bool sign[4];
    for (int k = 0; k < 4; ++k)
        sign[k] = FaceSampleSign(t, n, k, layer, layer, a);
    // The two edges that meet at the far corner 3: (1, 3) along p and (2, 3) along q.
    const int lowers[2] = {1, 2};
    const uint8_t codes[2] = {uint8_t(2 - pi), uint8_t(2 - qi)};
    const int32_t plane = side ? t.box.min[ni] + int32_t(a) - 1 : t.box.min[ni];
    for (int e = 0; e < 2; ++e)
    {
        const int k = lowers[e];
        if (!((t.covered >> k) & 1u) || !((t.covered >> 3) & 1u))
            continue;
        if (sign[k] == sign[3])
            continue;
        int32_t p[3];
        p[ni] = plane;
        p[pi] = t.box.min[pi] + ((k >> 1) & 1) * int32_t(a);
        p[qi] = t.box.min[qi] + (k & 1) * int32_t(a);
        const bool inside = p[pi] >= face.origin[pi] && int64_t(p[pi]) <= int64_t(face.origin[pi]) + face.width &&
                            p[qi] >= face.origin[qi] && int64_t(p[qi]) <= int64_t(face.origin[qi]) + face.height;
        if (!inside)
            continue;
        buffer.Append(VoxelEdgeCrossing{p[0], p[1], p[2], codes[e], uint8_t((sign[k] ? 1u : 0u) | (sign[3] ? 2u : 0u))});
    }
}

void VoxelGridView::MakeTopTuple(const int32_t X[3], int32_t a, VoxelCellTuple& t) const
{
    const bool subtree = CoversSubtrees();
    const uint32_t n[3] = {nx, ny, nz};
    t.absentFill = 0;
    t.covered = 0;
    for (int d = 0; d < 8; ++d)
    {
        const int32_t b[3] = {X[0] - 1 + ((d >> 2) & 1), X[1] - 1 + ((d >> 1) & 1), X[2] - 1 + (d & 1)};
        const bool inside = b[0] >= 0 && b[1] >= 0 && b[2] >= 0 && b[0] < int32_t(n[0]) && b[1] < int32_t(n[1]) &&
                            b[2] < int32_t(n[2]);
        if (!inside)
        {
            t.nodes[d] = nullptr;
            continue;
        }
        const uint32_t index = uint32_t(b[0] * strides[0] + b[1] * strides[1] + b[2] * strides[2]);
        t.nodes[d] = blocks[index];
        if (subtree)
        {
            t.covered |= uint8_t(1u << d);
            if (!blocks[index] && ((absentMask >> index) & 1u))
                t.absentFill |= uint8_t(1u << d);
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        t.box.min[k] = boxMin[k] + X[k] * blockEdge - a;
        t.box.max[k] = t.box.min[k] + blockEdge;
    }
    t.size = uint32_t(blockEdge);
}

namespace
{
// The block lattice points of a view whose tuples can reach [lo, hi] (view block coordinates),
// within 0..count.
bool LatticeRange(const VoxelGridView& v, int64_t lo, int64_t hi, int axis, int32_t& from, int32_t& to)
{
    const uint32_t n = axis == 0 ? v.nx : (axis == 1 ? v.ny : v.nz);
    int64_t f = (lo - v.boxMin[axis]) >> v.blockShift;
    int64_t t = (hi - v.boxMin[axis]) >> v.blockShift;
    f = f < 0 ? 0 : f;
    t = t > int64_t(n) ? int64_t(n) : t;
    from = int32_t(f);
    to = int32_t(t);
    return f <= t && n > 0;
}

bool TupleHasEntry(const VoxelCellTuple& t)
{
    for (void* n : t.nodes)
        if (n)
            return true;
    return false;
}

bool ValidCellSize(const VoxelGridView& v, uint32_t a)
{
    return v.blocks && v.cornerTable && IsPowerOfTwo(a) && int64_t(a) * 2 <= v.blockEdge;
}

// A face tuple from a view's blocks: in-plane lattice point (xp, xq) of the face's row.
bool MakeTopFaceTuple(const VoxelGridView& v, const VoxelFaceRecord& face, int32_t xp, int32_t xq, int32_t row,
                      int32_t a, VoxelFaceTuple& t)
{
    const uint32_t n = face.axis;
    const int pi = FacePIndex(n), qi = FaceQIndex(n), ni = FaceNormalIndex(n);
    const uint32_t counts[3] = {v.nx, v.ny, v.nz};
    const bool subtree = v.CoversSubtrees();
    bool any = false;
    t.absentFill = 0;
    t.covered = 0;
    for (int k = 0; k < 4; ++k)
    {
        int32_t b[3];
        b[pi] = xp - 1 + ((k >> 1) & 1);
        b[qi] = xq - 1 + (k & 1);
        b[ni] = row;
        const bool inside = b[0] >= 0 && b[1] >= 0 && b[2] >= 0 && b[0] < int32_t(counts[0]) &&
                            b[1] < int32_t(counts[1]) && b[2] < int32_t(counts[2]);
        t.nodes[k] = nullptr;
        if (!inside)
            continue;
        const uint32_t index = uint32_t(b[0] * v.strides[0] + b[1] * v.strides[1] + b[2] * v.strides[2]);
        t.nodes[k] = v.blocks[index];
        any |= t.nodes[k] != nullptr;
        if (subtree)
        {
            t.covered |= uint8_t(1u << k);
            if (!v.blocks[index] && ((v.absentMask >> index) & 1u))
                t.absentFill |= uint8_t(1u << k);
        }
    }
    t.box.min[pi] = v.boxMin[pi] + xp * v.blockEdge - a;
    t.box.min[qi] = v.boxMin[qi] + xq * v.blockEdge - a;
    t.box.min[ni] = v.boxMin[ni] + row * v.blockEdge;
    for (int k = 0; k < 3; ++k)
        t.box.max[k] = t.box.min[k] + v.blockEdge;
    t.size = uint32_t(v.blockEdge);
    return any;
}

template <typename Emit>
void ForEachTopFaceTuple(const VoxelGridView& v, const VoxelFaceRecord& face, uint32_t a, Emit&& emit)
{
    if (!ValidCellSize(v, a) || face.axis > 2)
        return;
    const int pi = FacePIndex(face.axis), qi = FaceQIndex(face.axis), ni = FaceNormalIndex(face.axis);
    const int64_t plane = face.origin[ni];
    const uint32_t counts[3] = {v.nx, v.ny, v.nz};
    const int64_t row = (plane - v.boxMin[ni]) >> v.blockShift;
    if (row < 0 || row >= int64_t(counts[ni]))
        return;
    int32_t p0, p1, q0, q1;
    if (!LatticeRange(v, int64_t(face.origin[pi]) + a, int64_t(face.origin[pi]) + face.width + a - 1, pi, p0, p1) ||
        !LatticeRange(v, int64_t(face.origin[qi]) + a, int64_t(face.origin[qi]) + face.height + a - 1, qi, q0, q1))
        return;
    for (int32_t xq = q0; xq <= q1; ++xq)
        for (int32_t xp = p0; xp <= p1; ++xp)
        {
            VoxelFaceTuple t;
            if (MakeTopFaceTuple(v, face, xp, xq, int32_t(row), int32_t(a), t))
                emit(t);
        }
}

struct LeafGather
{
    const VoxelBox* region;
    VoxelRecordBuffer<VoxelLeafRef>* out;

    void Visit(VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        const int32_t h = node->size >> 1;
        for (uint32_t oct = 0; oct < 8; ++oct)
        {
            if (!node->child[oct])
                continue;
            int32_t o[3];
            VoxelChildOrigin(origin, uint32_t(oct), h, o);
            if (node->size == 2)
            {
                if (region->Contains(o))
                    out->Append(VoxelLeafRef{node->leaf[oct], o[0], o[1], o[2]});
                continue;
            }
            const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
            if (cube.Overlaps(*region))
                Visit(node->child[oct], o);
        }
    }
};
} // namespace

void VoxelGridView::ForEachLeafInRegion(VoxelRecordConsumer<VoxelLeafRef>& consumer, const VoxelBox& region) const
{
    if (!blocks || region.IsEmpty())
        return;
    VoxelRecordBuffer<VoxelLeafRef> buffer(&consumer, 1);
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        if (!LatticeRange(*this, region.min[a], int64_t(region.max[a]) - 1, a, lo[a], hi[a]))
            return;
        const uint32_t n = a == 0 ? nx : (a == 1 ? ny : nz);
        hi[a] = hi[a] >= int32_t(n) ? int32_t(n) - 1 : hi[a];
    }
    const LeafGather gather{&region, &buffer};
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                VoxelOctreeNode* node = blocks[x * strides[0] + y * strides[1] + z * strides[2]];
                if (!node)
                    continue;
                const int32_t origin[3] = {boxMin[0] + x * blockEdge, boxMin[1] + y * blockEdge, boxMin[2] + z * blockEdge};
                gather.Visit(node, origin);
            }
    buffer.Flush();
}

uint32_t VoxelGridView::CollectBlocksInRegion(VoxelRecordConsumer<VoxelCellRecord>& consumer, const VoxelBox& region,
                                              uint32_t a) const
{
    if (!ValidCellSize(*this, a) || region.IsEmpty())
        return 0;
    VoxelRecordBuffer<VoxelCellRecord> buffer(&consumer, a);
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        if (!LatticeRange(*this, int64_t(region.min[k]) + a, int64_t(region.max[k]) + a - 1, k, lo[k], hi[k]))
            return 0;
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                const int32_t X[3] = {x, y, z};
                VoxelCellTuple t;
                MakeTopTuple(X, int32_t(a), t);
                if (TupleHasEntry(t))
                    VoxelRegionWalkCells(*cornerTable, t, region, a, buffer);
            }
    return buffer.Flush();
}

void VoxelGridView::CollectEdgeCrossings(VoxelRecordConsumer<VoxelEdgeCrossing>& consumer, const VoxelBox& region) const
{
    if (!ValidCellSize(*this, 1) || region.IsEmpty())
        return;
    VoxelRecordBuffer<VoxelEdgeCrossing> buffer(&consumer, 1);
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        // From the lattice point whose tuple holds the cells with min corner region min - 1: their
        // far edges end on the region's min faces.
        if (!LatticeRange(*this, region.min[k], region.max[k], k, lo[k], hi[k]))
            return;
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                const int32_t X[3] = {x, y, z};
                VoxelCellTuple t;
                MakeTopTuple(X, 1, t);
                if (TupleHasEntry(t))
                    VoxelRegionWalkEdgeCrossings(*cornerTable, t, region, 1, buffer);
            }
    buffer.Flush();
}

void VoxelGridView::CollectTransitionCells(VoxelRecordConsumer<VoxelTransitionCellRecord>& consumer,
                                           const VoxelFaceRecord& face, uint32_t a) const
{
    VoxelRecordBuffer<VoxelTransitionCellRecord> buffer(&consumer, a);
    ForEachTopFaceTuple(*this, face, a, [&](const VoxelFaceTuple& t) {
        VoxelRegionWalkTransitionFaces(*cornerTable, t, face, a, buffer);
    });
    buffer.Flush();
}

void VoxelGridView::CollectFaceEdgeCrossings(VoxelRecordConsumer<VoxelEdgeCrossing>& consumer,
                                             const VoxelFaceRecord& face, uint32_t a, uint32_t side) const
{
    VoxelRecordBuffer<VoxelEdgeCrossing> buffer(&consumer, a);
    ForEachTopFaceTuple(*this, face, a, [&](const VoxelFaceTuple& t) {
        VoxelRegionWalkFaceEdgeCrossings(*cornerTable, t, face, a, side, buffer);
    });
    buffer.Flush();
}
} // namespace Game::Terrain
