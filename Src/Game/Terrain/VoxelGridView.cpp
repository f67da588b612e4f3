// Making read and edit views over a grid, and the point reads of the voxel field through a view:
// values with what fills imply, cell attributes, edge crossings by bisection and gradients.
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelHeldBox.h"

#include <algorithm>
#include <cstring>

namespace Game::Terrain
{
namespace
{
int64_t FloorDivide(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t LargestExtent(const VoxelBox& r)
{
    int64_t m = int64_t(r.max[0]) - r.min[0];
    for (int a = 1; a < 3; ++a)
    {
        const int64_t e = int64_t(r.max[a]) - r.min[a];
        m = e > m ? e : m;
    }
    return m;
}

// Node edge of a sub-tree view: the smallest power of two >= m, never below 2 (the smallest node;
// the children of a size-2 node are leaves).
uint32_t SubtreeEdge(int64_t m, uint32_t& shift)
{
    uint32_t t = 2;
    shift = 1;
    while (int64_t(t) < m)
    {
        t <<= 1;
        ++shift;
    }
    return t;
}

void FillWholeGridView(const VoxelGrid& g, VoxelGridView& v)
{
    const VoxelBox& b = g.Bounds();
    v.strides[0] = 1;
    v.strides[1] = int32_t(g.BlockCountX());
    v.strides[2] = int32_t(g.BlockCountX() * g.BlockCountY());
    v.strides[3] = 0;
    for (int a = 0; a < 3; ++a)
    {
        v.boxMin[a] = b.min[a];
        v.boxMax[a] = b.max[a];
    }
    v.voxelSize = g.VoxelSize();
    v.blocks = g.Blocks();
    v.nx = g.BlockCountX();
    v.ny = g.BlockCountY();
    v.nz = g.BlockCountZ();
    v.blockEdge = int32_t(g.BlockEdge());
    v.blockShift = uint32_t(g.BlockShift());
    v.blockCount = g.BlockCount();
    v.cornerTable = g.CornerTable();
    v.absentMask = 0;
}

// The lattice of nodes of edge t around a region: start aligned to t from the bounds, at most two
// nodes per axis, clamped to the bounds. False when the region misses the grid.
bool SubtreeLattice(const VoxelBox& bounds, const int64_t lowest[3], uint32_t t, uint32_t s, int32_t start[3],
                    int32_t end[3], uint32_t count[3])
{
    for (int a = 0; a < 3; ++a)
    {
        const int64_t st = bounds.min[a] + FloorDivide(lowest[a] - bounds.min[a], t) * int64_t(t);
        const int64_t en = st + 2 * int64_t(t) < bounds.max[a] ? st + 2 * int64_t(t) : bounds.max[a];
        const int64_t stc = st > bounds.min[a] ? st : bounds.min[a];
        if (en <= stc)
            return false;
        start[a] = int32_t(stc);
        end[a] = int32_t(en);
        count[a] = uint32_t(en - stc) >> s;
    }
    return true;
}

void FillSubtreeView(VoxelGridView& v, const int32_t start[3], const int32_t end[3], const uint32_t c[3], uint32_t t,
                     uint32_t s, float voxelSize)
{
    v.strides[0] = 1;
    v.strides[1] = int32_t(c[0]);
    v.strides[2] = int32_t(c[0] * c[1]);
    v.strides[3] = 0;
    for (int a = 0; a < 3; ++a)
    {
        v.boxMin[a] = start[a];
        v.boxMax[a] = end[a];
    }
    v.voxelSize = voxelSize;
    v.blocks = v.inlineNodes;
    v.nx = c[0];
    v.ny = c[1];
    v.nz = c[2];
    v.blockEdge = int32_t(t);
    v.blockShift = s;
    v.blockCount = c[0] * c[1] * c[2];
}
} // namespace

const VoxelOctreeNode* VoxelGridView::FindPairNodeFromTop(const int32_t p[3], uint32_t& octant,
                                                          VoxelSample& absentValue) const
{
    uint32_t l[3];
    uint32_t index;
    const VoxelOctreeNode* block = BlockAt(p, l, &index);
    if (!block)
    {
        absentValue = index < 8 && ((absentMask >> index) & 1u) ? kVoxelOutside : kVoxelInside;
        m_absentValue = absentValue;
        m_absentSize = uint32_t(blockEdge);
        for (int a = 0; a < 3; ++a)
            m_absentMin[a] = p[a] - int32_t(l[a]);
        return nullptr;
    }
    // Coherent reads start from the deepest node of the last descent that also holds p.
    uint32_t k;
    const VoxelOctreeNode* node = PathStart(index, l, block, k);
    m_pathBlock = index;
    for (int a = 0; a < 3; ++a)
        m_pathLocal[a] = l[a];
    for (;; --k)
    {
        m_path[k] = node;
        m_pathLow = k;
        const uint32_t oct = VoxelOctantAt(l[0], l[1], l[2], k);
        if (k == 0)
        {
            const int32_t pairMin[3] = {p[0] - int32_t(l[0] & 1u), p[1] - int32_t(l[1] & 1u), p[2] - int32_t(l[2] & 1u)};
            CachePairNode(node, pairMin);
            octant = oct;
            return node;
        }
        if (k == kMidShift - 1)
        {
            m_mid = node;
            m_midSize = kMidSize;
            for (int a = 0; a < 3; ++a)
                m_midMin[a] = p[a] - int32_t(l[a] & (kMidSize - 1));
        }
        // Reads nearby follow in the small nodes: their siblings are asked for together.
        if (k < kMidShift + 1 && m_prefetchSiblings)
            for (const VoxelOctreeNode* sibling : node->child)
                __builtin_prefetch(sibling);
        const VoxelOctreeNode* c = node->child[oct];
        if (!c)
        {
            // The absent child's cube reads the fill throughout.
            absentValue = node->FillSample();
            m_absentValue = absentValue;
            m_absentSize = 1u << k;
            for (int a = 0; a < 3; ++a)
                m_absentMin[a] = p[a] - int32_t(l[a] & ((1u << k) - 1u));
            return nullptr;
        }
        node = c;
    }
}

bool VoxelGridView::ReadFromBricks(const int32_t p[3], const uint32_t d[3], VoxelSample& value) const
{
    const uint32_t i = BrickSlotIndex(d[0], d[1], d[2]);
    const uint64_t key = BrickKey(d[0], d[1], d[2]);
    if (m_brickKeys[i] != key)
    {
        if (m_countedKeys[i] != key)
        {
            m_countedKeys[i] = key;
            m_countedReads[i] = 1;
            return false;
        }
        if (++m_countedReads[i] < kDecodeAfter)
            return false;
        const uint32_t cube[3] = {d[0] & ~(kBrickEdge - 1), d[1] & ~(kBrickEdge - 1), d[2] & ~(kBrickEdge - 1)};
        DecodeBrick(m_bricks[i], cube);
        m_brickKeys[i] = key;
        m_countedKeys[i] = kNoBrick;
    }
    value = UseBrick(i, p, d);
    return true;
}

VoxelSample VoxelGridView::ReadValueByDescentAt(int32_t x, int32_t y, int32_t z) const
{
    const int32_t p[3] = {x, y, z};
    return ReadValueByDescent(p);
}

VoxelSample VoxelGridView::ReadValueOffBrick(int32_t x, int32_t y, int32_t z) const
{
    const int32_t p[3] = {x, y, z};
    VoxelSample absent = 0;
    uint32_t oct = 0;
    if (m_regionState != kRegionIneligible)
    {
        VoxelSample value;
        if (ReadFromRegion(p, value))
            return value;
    }
    const VoxelOctreeNode* pair = FindPairNodeInCaches(p, oct, absent);
    if (pair == CachesMissed())
    {
        if (m_bricks && m_regionState != kRegionDecoded && blockShift >= kBrickShift && CoversSubtrees())
        {
            const uint32_t d[3] = {uint32_t(x - boxMin[0]), uint32_t(y - boxMin[1]), uint32_t(z - boxMin[2])};
            VoxelSample value;
            if (ReadFromBricks(p, d, value))
                return value;
        }
        pair = FindPairNodeFromTop(p, oct, absent);
    }
    if (!pair)
        return absent;
    const VoxelLeafCell* leaf = pair->leaf[oct];
    return leaf ? leaf->sample : pair->FillSample();
}

VoxelSample VoxelGridView::UseBrick(uint32_t i, const int32_t p[3], const uint32_t d[3]) const
{
    m_pair = nullptr;
    m_pairSize = 0;
    m_mid = nullptr;
    m_midSize = 0;
    m_lastBrick = m_bricks[i];
    m_rowKey = kNoRow;
    for (int a = 0; a < 3; ++a)
    {
        m_lastBrickMin[a] = p[a] - int32_t(d[a] & (kBrickEdge - 1));
        m_lastBrickDim[a] = kBrickEdge;
    }
    m_lastBrickStride[0] = kBrickEdge * kBrickEdge;
    m_lastBrickStride[1] = kBrickEdge;
    return m_lastBrick[BrickOffset(d[0], d[1], d[2])];
}

void VoxelGridView::DecodeBrick(VoxelSample* brick, const uint32_t cube[3]) const
{
    // The cube's node: down from the deepest node of the last descent that holds the cube.
    const int32_t p[3] = {boxMin[0] + int32_t(cube[0]), boxMin[1] + int32_t(cube[1]), boxMin[2] + int32_t(cube[2])};
    uint32_t l[3];
    uint32_t index;
    const VoxelOctreeNode* node = BlockAt(p, l, &index);
    VoxelSample fill = index < 8 && ((absentMask >> index) & 1u) ? kVoxelOutside : kVoxelInside;
    if (node)
    {
        uint32_t k;
        node = PathStart(index, l, node, k);
        if (k < kBrickShift - 1)
        {
            // The last descent went below this cube: the cube's node is on its path.
            k = kBrickShift - 1;
            node = m_path[k];
        }
        m_pathBlock = index;
        for (int a = 0; a < 3; ++a)
            m_pathLocal[a] = l[a];
        for (; k > kBrickShift - 1; --k)
        {
            m_path[k] = node;
            m_pathLow = k;
            const VoxelOctreeNode* c = node->child[VoxelOctantAt(l[0], l[1], l[2], k)];
            if (!c)
            {
                fill = node->FillSample();
                node = nullptr;
                break;
            }
            node = c;
        }
        if (node)
        {
            m_path[k] = node;
            m_pathLow = k;
            fill = node->FillSample();
        }
    }
    std::memset(brick, uint8_t(fill), kBrickEdge * kBrickEdge * kBrickEdge);
    if (!node)
        return;
    // Level by level, so that the cache misses of a level overlap: the quads, then their pair
    // nodes, then the pairs' leaves are asked for before the first of them is read.
    const VoxelOctreeNode* pairs[64];
    uint32_t at[64];
    uint32_t count = 0;
    for (const VoxelOctreeNode* quad : node->child)
        VoxelPrefetchNode(quad);
    for (uint32_t qo = 0; qo < 8; ++qo)
    {
        const VoxelOctreeNode* quad = node->child[qo];
        if (!quad)
            continue;
        const uint32_t qat = ((((qo >> 2) & 1u) << 2) << 6) | ((((qo >> 1) & 1u) << 2) << 3) | ((qo & 1u) << 2);
        for (uint32_t po = 0; po < 8; ++po)
        {
            const VoxelOctreeNode* pair = quad->child[po];
            const uint32_t pat = qat + ((((po >> 2) & 1u) << 1) << 6) + ((((po >> 1) & 1u) << 1) << 3) + ((po & 1u) << 1);
            if (pair)
            {
                VoxelPrefetchNode(pair);
                pairs[count] = pair;
                at[count++] = pat;
                continue;
            }
            const VoxelSample f = quad->FillSample();
            VoxelSample* b = brick + pat;
            b[0] = b[1] = b[8] = b[9] = b[64] = b[65] = b[72] = b[73] = f;
        }
    }
    for (uint32_t j = 0; j < count; ++j)
        for (const VoxelLeafCell* leaf : pairs[j]->leaf)
            __builtin_prefetch(leaf);
    // Leaf octant lo lands at x bit 64, y bit 8, z bit 1 from the pair's corner.
    static constexpr uint32_t kLeafAt[8] = {0, 1, 8, 9, 64, 65, 72, 73};
    for (uint32_t j = 0; j < count; ++j)
    {
        const VoxelOctreeNode* pair = pairs[j];
        VoxelSample* b = brick + at[j];
        for (uint32_t lo = 0; lo < 8; ++lo)
        {
            const VoxelLeafCell* leaf = pair->leaf[lo];
            b[kLeafAt[lo]] = leaf ? leaf->sample : pair->FillSample();
        }
    }
}

bool VoxelGridView::ReadFromRegion(const int32_t p[3], VoxelSample& value) const
{
    const uint32_t dx = uint32_t(p[0] - m_regionMin[0]), dy = uint32_t(p[1] - m_regionMin[1]),
                   dz = uint32_t(p[2] - m_regionMin[2]);
    if (dx >= m_regionDim[0] || dy >= m_regionDim[1] || dz >= m_regionDim[2])
        return false;
    if (m_regionState != kRegionDecoded)
    {
        if (++m_regionReads < kRegionDecodeAfter)
            return false;
        DecodeRegion();
    }
    UseRegionBrick();
    value = m_lastBrick[(dx * m_regionDim[1] + dy) * m_regionDim[2] + dz];
    return true;
}

namespace
{
// n bytes of value at out, in word stores: the runs of a region decode are short (absent pairs
// and quads), where a call to memset costs more than the bytes.
inline void FillRun(VoxelSample* out, uint32_t n, uint64_t word)
{
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8)
        std::memcpy(out + k, &word, 8);
    if (n - k >= 4)
    {
        std::memcpy(out + k, &word, 4);
        k += 4;
    }
    if (n - k >= 2)
    {
        std::memcpy(out + k, &word, 2);
        k += 2;
    }
    if (k < n)
        out[k] = VoxelSample(word);
}

// Calls store(at) for the start of every row of ey rows of x extent ex: rows sy apart, x
// slabs sx apart.
template <typename Store>
inline void ForEachFillRow(VoxelSample* out, uint32_t ex, uint32_t ey, uint32_t sx, uint32_t sy, Store store)
{
    for (uint32_t x = 0; x < ex; ++x, out += sx)
    {
        VoxelSample* at = out;
        for (uint32_t y = 0; y < ey; ++y, at += sy)
            store(at);
    }
}
} // namespace

void VoxelGridView::FillRegionBox(const int32_t lo[3], const int32_t hi[3], VoxelSample value) const
{
    // The region decode starts with every voxel outside.
    if (value == kVoxelOutside)
        return;
    VoxelSample* out = &m_bricks[0][0];
    const uint32_t sx = m_regionDim[1] * m_regionDim[2], sy = m_regionDim[2];
    out += uint32_t(lo[0] - m_regionMin[0]) * sx + uint32_t(lo[1] - m_regionMin[1]) * sy + uint32_t(lo[2] - m_regionMin[2]);
    uint32_t n = uint32_t(hi[2] - lo[2]), ey = uint32_t(hi[1] - lo[1]);
    const uint32_t ex = uint32_t(hi[0] - lo[0]);
    if (n == sy)
    {
        // Whole rows: the box's rows of one x slab are one run.
        n *= ey;
        ey = 1;
    }
    const uint64_t word = uint64_t(uint8_t(value)) * 0x0101010101010101ull;
    // Runs of up to 16 bytes (most: the runs of absent pairs, quads and octants) in two
    // overlapping stores of the widest word that fits.
    if (n >= 8 && n <= 16)
        ForEachFillRow(out, ex, ey, sx, sy, [&](VoxelSample* at) {
            std::memcpy(at, &word, 8);
            std::memcpy(at + n - 8, &word, 8);
        });
    else if (n >= 4 && n < 8)
        ForEachFillRow(out, ex, ey, sx, sy, [&](VoxelSample* at) {
            std::memcpy(at, &word, 4);
            std::memcpy(at + n - 4, &word, 4);
        });
    else if (n >= 2 && n < 4)
        ForEachFillRow(out, ex, ey, sx, sy, [&](VoxelSample* at) {
            std::memcpy(at, &word, 2);
            std::memcpy(at + n - 2, &word, 2);
        });
    else if (n == 1)
        ForEachFillRow(out, ex, ey, sx, sy, [&](VoxelSample* at) { *at = value; });
    else
        ForEachFillRow(out, ex, ey, sx, sy, [&](VoxelSample* at) { FillRun(at, n, word); });
}

void VoxelGridView::DecodePair(const VoxelOctreeNode* pair, const int32_t o[3]) const
{
    VoxelSample* out = &m_bricks[0][0];
    const uint32_t sx = m_regionDim[1] * m_regionDim[2], sy = m_regionDim[2];
    const VoxelSample fill = pair->FillSample();
    int32_t lo[3], hi[3];
    ClipToRegion(o, 2, lo, hi);
    if (hi[0] - lo[0] == 2 && hi[1] - lo[1] == 2 && hi[2] - lo[2] == 2)
    {
        const uint32_t base = uint32_t(o[0] - m_regionMin[0]) * sx + uint32_t(o[1] - m_regionMin[1]) * sy +
                              uint32_t(o[2] - m_regionMin[2]);
        const uint32_t at[8] = {0, 1, sy, sy + 1, sx, sx + 1, sx + sy, sx + sy + 1};
        const VoxelSample* fillAt = &kVoxelFillBytes[pair->fill != 0];
#pragma GCC unroll 8
        for (uint32_t oct = 0; oct < 8; ++oct)
            out[base + at[oct]] = *VoxelLeafSampleAt(pair, oct, fillAt);
        return;
    }
    for (uint32_t oct = 0; oct < 8; ++oct)
    {
        int32_t v[3];
        VoxelChildOrigin(o, oct, 1, v);
        const uint32_t dx = uint32_t(v[0] - m_regionMin[0]), dy = uint32_t(v[1] - m_regionMin[1]),
                       dz = uint32_t(v[2] - m_regionMin[2]);
        if (dx >= m_regionDim[0] || dy >= m_regionDim[1] || dz >= m_regionDim[2])
            continue;
        const VoxelLeafCell* leaf = pair->leaf[oct];
        out[dx * sx + dy * sy + dz] = leaf ? leaf->sample : fill;
    }
}

void VoxelGridView::DecodeRegionNode(const VoxelOctreeNode* node, const int32_t origin[3], uint32_t size) const
{
    if (size == 2)
    {
        DecodePair(node, origin);
        return;
    }
    for (const VoxelOctreeNode* c : node->child)
        VoxelPrefetchNode(c);
    const int32_t h = int32_t(size >> 1);
    for (uint32_t oct = 0; oct < 8; ++oct)
    {
        int32_t o[3], lo[3], hi[3];
        VoxelChildOrigin(origin, oct, h, o);
        if (!ClipToRegion(o, h, lo, hi))
            continue;
        if (const VoxelOctreeNode* c = node->child[oct])
            DecodeRegionNode(c, o, uint32_t(h));
        else
            FillRegionBox(lo, hi, node->FillSample());
    }
}

namespace
{
// The eight leaf or child cubes of a node of half size h whose min corner is at offset `at` of a
// region brick with strides sx, sy (z contiguous), by octant.
inline void OctantOffsets(uint32_t h, uint32_t sx, uint32_t sy, uint32_t out[8])
{
    for (uint32_t oct = 0; oct < 8; ++oct)
        out[oct] = ((oct >> 2) & 1u) * h * sx + ((oct >> 1) & 1u) * h * sy + (oct & 1u) * h;
}

// A cube of edge h wholly inside the region brick, at offset 0 of out.
inline void FillWholeCube(VoxelSample* out, uint32_t h, uint32_t sx, uint32_t sy, VoxelSample value)
{
    const uint64_t word = uint64_t(uint8_t(value)) * 0x0101010101010101ull;
    switch (h)
    {
    case 1:
        *out = value;
        return;
    case 2:
        std::memcpy(out, &word, 2);
        std::memcpy(out + sy, &word, 2);
        std::memcpy(out + sx, &word, 2);
        std::memcpy(out + sx + sy, &word, 2);
        return;
    case 4:
        ForEachFillRow(out, 4, 4, sx, sy, [&](VoxelSample* at) { std::memcpy(at, &word, 4); });
        return;
    case 8:
        ForEachFillRow(out, 8, 8, sx, sy, [&](VoxelSample* at) { std::memcpy(at, &word, 8); });
        return;
    default:
        ForEachFillRow(out, h, h, sx, sy, [&](VoxelSample* at) { FillRun(at, h, word); });
        return;
    }
}
} // namespace

void VoxelGridView::DecodeRegion() const
{
    // The bytes held decoded cubes: those go.
    ForgetBricks();
    m_regionState = kRegionDecoded;
    // Level by level, so that the cache misses of a level overlap: every node of a level is asked
    // for before the first is read, and the leaves of every pair before the first leaf. A level
    // that outgrows its list decodes the rest of its nodes depth first. Nodes wholly inside the
    // region (most, below the top levels) skip the clipping: their children's cubes are written at
    // offsets fixed per level.
    struct Entry
    {
        const VoxelOctreeNode* node;
        int32_t o[3];
        uint32_t at;     // offset of o in the brick, when whole
        uint32_t whole;  // the node's cube lies inside the region
    };
    constexpr uint32_t kCapacity = 512;
    Entry lists[2][kCapacity];
    Entry* cur = lists[0];
    Entry* next = lists[1];
    uint32_t count = 0;
    VoxelSample* const out = &m_bricks[0][0];
    const uint32_t sx = m_regionDim[1] * m_regionDim[2], sy = m_regionDim[2];
    // Every voxel starts outside: absent cubes that read outside are then written by no one.
    std::memset(out, uint8_t(kVoxelOutside), size_t(sx) * m_regionDim[0]);
    int32_t rmax[3];
    for (int a = 0; a < 3; ++a)
        rmax[a] = m_regionMin[a] + int32_t(m_regionDim[a]);
    auto whole = [&](const int32_t o[3], int32_t edge) {
        return uint32_t((o[0] >= m_regionMin[0]) & (o[0] + edge <= rmax[0]) & (o[1] >= m_regionMin[1]) &
                        (o[1] + edge <= rmax[1]) & (o[2] >= m_regionMin[2]) & (o[2] + edge <= rmax[2]));
    };
    auto offsetOf = [&](const int32_t o[3]) {
        return uint32_t(o[0] - m_regionMin[0]) * sx + uint32_t(o[1] - m_regionMin[1]) * sy + uint32_t(o[2] - m_regionMin[2]);
    };
    uint32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = uint32_t(m_regionMin[a] - boxMin[a]) >> blockShift;
        hi[a] = uint32_t(m_regionMin[a] + int32_t(m_regionDim[a]) - 1 - boxMin[a]) >> blockShift;
    }
    for (uint32_t z = lo[2]; z <= hi[2]; ++z)
        for (uint32_t y = lo[1]; y <= hi[1]; ++y)
            for (uint32_t x = lo[0]; x <= hi[0]; ++x)
            {
                const uint32_t index = x * uint32_t(strides[0]) + y * uint32_t(strides[1]) + z * uint32_t(strides[2]);
                const int32_t o[3] = {boxMin[0] + int32_t(x << blockShift), boxMin[1] + int32_t(y << blockShift),
                                      boxMin[2] + int32_t(z << blockShift)};
                if (const VoxelOctreeNode* node = blocks[index])
                {
                    // At most 8 blocks meet a region smaller than a block; an edit view's region
                    // on a whole grid of small blocks may meet more than the list holds.
                    if (count == kCapacity)
                    {
                        DecodeRegionNode(node, o, uint32_t(blockEdge));
                        continue;
                    }
                    const uint32_t w = whole(o, blockEdge);
                    cur[count++] = Entry{node, {o[0], o[1], o[2]}, w ? offsetOf(o) : 0u, w};
                    continue;
                }
                int32_t bl[3], bh[3];
                ClipToRegion(o, blockEdge, bl, bh);
                FillRegionBox(bl, bh, index < 8 && ((absentMask >> index) & 1u) ? kVoxelOutside : kVoxelInside);
            }
    uint32_t size = uint32_t(blockEdge);
    for (; size > 2 && count; size >>= 1)
    {
        const int32_t h = int32_t(size >> 1);
        uint32_t octantAt[8];
        OctantOffsets(uint32_t(h), sx, sy, octantAt);
        uint32_t made = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const VoxelOctreeNode* n = cur[i].node;
            if (cur[i].whole)
            {
                const VoxelSample fill = n->FillSample();
                for (uint32_t oct = 0; oct < 8; ++oct)
                {
                    const VoxelOctreeNode* c = n->child[oct];
                    const uint32_t at = cur[i].at + octantAt[oct];
                    if (!c)
                    {
                        if (fill != kVoxelOutside)
                            FillWholeCube(out + at, uint32_t(h), sx, sy, fill);
                        continue;
                    }
                    int32_t o[3];
                    VoxelChildOrigin(cur[i].o, oct, h, o);
                    if (made == kCapacity)
                        DecodeRegionNode(c, o, uint32_t(h));
                    else
                    {
                        VoxelPrefetchNode(c);
                        next[made++] = Entry{c, {o[0], o[1], o[2]}, at, 1u};
                    }
                }
                continue;
            }
            // Per axis, the two halves clipped to the region (bit: the upper half); an octant meets
            // the region when its half does on every axis.
            int32_t halfLo[3][2], halfHi[3][2];
            uint32_t meets = 0xFFu;
            static constexpr uint32_t kOctantsOfHalf[3][2] = {{0x0Fu, 0xF0u}, {0x33u, 0xCCu}, {0x55u, 0xAAu}};
            for (int a = 0; a < 3; ++a)
            {
                uint32_t axis = 0;
                for (int u = 0; u < 2; ++u)
                {
                    const int32_t o = cur[i].o[a] + u * h;
                    halfLo[a][u] = o > m_regionMin[a] ? o : m_regionMin[a];
                    halfHi[a][u] = o + h < rmax[a] ? o + h : rmax[a];
                    axis |= halfLo[a][u] < halfHi[a][u] ? kOctantsOfHalf[a][u] : 0u;
                }
                meets &= axis;
            }
            for (uint32_t m = meets; m; m &= m - 1)
            {
                const uint32_t oct = uint32_t(__builtin_ctz(m));
                const uint32_t ux = (oct >> 2) & 1u, uy = (oct >> 1) & 1u, uz = oct & 1u;
                const int32_t o[3] = {cur[i].o[0] + int32_t(ux) * h, cur[i].o[1] + int32_t(uy) * h, cur[i].o[2] + int32_t(uz) * h};
                const int32_t clo[3] = {halfLo[0][ux], halfLo[1][uy], halfLo[2][uz]};
                const int32_t chi[3] = {halfHi[0][ux], halfHi[1][uy], halfHi[2][uz]};
                const VoxelOctreeNode* c = n->child[oct];
                if (!c)
                    FillRegionBox(clo, chi, n->FillSample());
                else if (made == kCapacity)
                    DecodeRegionNode(c, o, uint32_t(h));
                else
                {
                    VoxelPrefetchNode(c);
                    const uint32_t w = whole(o, h);
                    next[made++] = Entry{c, {o[0], o[1], o[2]}, w ? offsetOf(o) : 0u, w};
                }
            }
        }
        Entry* t = cur;
        cur = next;
        next = t;
        count = made;
    }
    if (size != 2)
        return;
    uint32_t leafAt[8];
    OctantOffsets(1, sx, sy, leafAt);
    // The pairs in order, each one's leaves asked for a few pairs ahead; a pair's eight bytes are
    // loaded through pointers (the leaf's or the fill byte), without a branch on which leaves
    // are present (at the surface that branch goes either way).
    VoxelReadPairsLeavesAhead<kRegionLeavesAhead>(cur, count, [&](const Entry& e) {
        const VoxelOctreeNode* pair = e.node;
        if (!e.whole) [[unlikely]]
        {
            DecodePair(pair, e.o);
            return;
        }
        const VoxelSample* fill = &kVoxelFillBytes[pair->fill != 0];
        VoxelSample* b = out + e.at;
#pragma GCC unroll 8
        for (uint32_t oct = 0; oct < 8; ++oct)
            b[leafAt[oct]] = *VoxelLeafSampleAt(pair, oct, fill);
    });
}

void VoxelGridView::ResetToEmpty()
{
    ResetReadCache();
    for (int a = 0; a < 3; ++a)
    {
        boxMin[a] = VoxelBox::kEmptyMin;
        boxMax[a] = VoxelBox::kEmptyMax;
        strides[a] = 0;
    }
    strides[3] = 0;
    region = VoxelBox::Empty();
    blocks = nullptr;
    nx = ny = nz = 0;
    blockEdge = 0;
    blockShift = 0;
    blockCount = 0;
    for (VoxelOctreeNode*& n : inlineNodes)
        n = nullptr;
    absentMask = 0;
}

void VoxelGrid::MakeReadView(VoxelGridView& v, const VoxelBox& region) const
{
    v.ResetReadCache();
    v.region = region;
    v.cornerTable = m_cornerTable;
    const int64_t m = LargestExtent(region);
    if (m < 0 || m >= int64_t(m_blockEdge))
    {
        FillWholeGridView(*this, v);
        return;
    }
    uint32_t s;
    const uint32_t t = SubtreeEdge(m, s);
    const int64_t lowest[3] = {region.min[0], region.min[1], region.min[2]};
    int32_t start[3], end[3];
    uint32_t c[3];
    uint8_t mask = 0;
    for (VoxelOctreeNode*& n : v.inlineNodes)
        n = nullptr;
    if (!SubtreeLattice(m_bounds, lowest, t, s, start, end, c))
        c[0] = c[1] = c[2] = 0;
    for (uint32_t z = 0; z < c[2]; ++z)
        for (uint32_t y = 0; y < c[1]; ++y)
            for (uint32_t x = 0; x < c[0]; ++x)
            {
                const uint32_t i = x + c[0] * (y + c[1] * z);
                const int32_t p[3] = {start[0] + int32_t(x * t), start[1] + int32_t(y * t), start[2] + int32_t(z * t)};
                v.inlineNodes[i] = FindNodeOrFill(p, t, mask, i);
            }
    FillSubtreeView(v, start, end, c, t, s, m_voxelSize);
    if (c[0] == 0)
    {
        // The region misses the grid: a view of nothing (callers keep their points inside).
        for (int a = 0; a < 3; ++a)
            v.boxMin[a] = v.boxMax[a] = 0;
        v.nx = v.ny = v.nz = 0;
        v.blockCount = 0;
    }
    v.absentMask = mask;
}

void VoxelGrid::MakeEditView(VoxelEditView& v, const VoxelBox& region)
{
    v.ForgetWalks();
    v.region = region;
    v.cornerTable = m_cornerTable;
    v.pools = &m_pools;
    v.changeFlags = 0;
    v.touched = VoxelBox::Empty();
    v.cellCountAtOpen = m_pools.CountedNodeChanges();
    v.absentMask = 0;
    const int64_t m = LargestExtent(region) + 2;
    if (m >= 2 && m < int64_t(m_blockEdge))
    {
        uint32_t s;
        const uint32_t t = SubtreeEdge(m, s);
        const int64_t lowest[3] = {int64_t(region.min[0]) - 1, int64_t(region.min[1]) - 1, int64_t(region.min[2]) - 1};
        int32_t start[3], end[3];
        uint32_t c[3];
        if (SubtreeLattice(m_bounds, lowest, t, s, start, end, c))
        {
            bool all = true;
            for (uint32_t z = 0; z < c[2] && all; ++z)
                for (uint32_t y = 0; y < c[1] && all; ++y)
                    for (uint32_t x = 0; x < c[0] && all; ++x)
                    {
                        const int32_t p[3] = {start[0] + int32_t(x * t), start[1] + int32_t(y * t),
                                              start[2] + int32_t(z * t)};
                        VoxelOctreeNode* n = FindNode(p, t);
                        v.inlineNodes[x + c[0] * (y + c[1] * z)] = n;
                        all = n != nullptr;
                    }
            if (all)
            {
                FillSubtreeView(v, start, end, c, t, s, m_voxelSize);
                return;
            }
        }
    }
    // A region that reaches an absent node is edited on the whole grid, where writes create
    // nodes from the block roots down.
    for (VoxelOctreeNode*& n : v.inlineNodes)
        n = nullptr;
    FillWholeGridView(*this, v);
}

void VoxelGrid::FinishEdit(VoxelEditView& v)
{
    // A view that holds the grid's held box as the tree has it leaves it kept for the next one
    // when the close keeps it so too.
    VoxelHeldBox* held = v.HeldBox();
    bool kept = false;
    if (v.changeFlags & kVoxelChangedSamples)
    {
        // The sparsification frees nodes the view's reads and writes may have kept.
        v.ForgetWalks();
        if (held)
            kept = SparsifyHeld(v.region, *held);
        else
            Sparsify(v.region);
    }
    else if (held)
        kept = held->KeepUnchanged();
    if (held)
        held->kept = kept;
    // Nodes were made where the view wrote and freed up to two voxels past its region.
    const VoxelBox& r = v.region;
    const VoxelBox& t = v.touched.IsEmpty() ? r : v.touched;
    const VoxelBox changed{{std::min(r.min[0], t.min[0]), std::min(r.min[1], t.min[1]), std::min(r.min[2], t.min[2])},
                           {std::max(r.max[0], t.max[0]), std::max(r.max[1], t.max[1]), std::max(r.max[2], t.max[2])}};
    RefreshCells(changed.Grown(3), v.cellCountAtOpen);
    if (v.changeFlags == 0)
        return;
    NotifyListeners(v.region.Grown(1), v.changeFlags);
}

VoxelReadView::VoxelReadView(const VoxelGrid& g, const VoxelBox& r) : grid(&g)
{
    ResetToEmpty();
    g.MakeReadView(*this, r);
    m_bricks = m_brickBytes;
    m_decodesBricks = CoversSubtrees();
    if (m_decodesBricks)
        SetUpRegionBrick(r, sizeof(m_brickBytes));
}

void VoxelGridView::SetUpRegionBrick(const VoxelBox& r, size_t bytes)
{
    // The region brick: the region inside the covered box, when its voxels fit the brick bytes.
    uint64_t volume = 1;
    for (int a = 0; a < 3; ++a)
    {
        const int32_t lo = r.min[a] > boxMin[a] ? r.min[a] : boxMin[a];
        const int32_t hi = r.max[a] < boxMax[a] ? r.max[a] : boxMax[a];
        const int64_t extent = int64_t(hi) - lo;
        volume *= extent > 0 ? uint64_t(extent) : 0u;
        m_regionMin[a] = lo;
        m_regionDim[a] = extent > 0 ? uint32_t(extent) : 0u;
    }
    // (Views of pair nodes hold at most 8 voxels of region: not worth a brick.)
    if (blockShift >= 2 && volume > 0 && volume <= bytes)
        m_regionState = kRegionCounting;
}

bool VoxelGridView::ReadCellAttributes(const int32_t p[3], uint16_t& a, int32_t& b) const
{
    VoxelSample unused;
    uint32_t oct;
    const VoxelOctreeNode* pair = FindPairNode(p, oct, unused);
    const VoxelLeafCell* leaf = pair ? pair->leaf[oct] : nullptr;
    if (!leaf)
        return false;
    a = leaf->attributeA;
    b = leaf->attributeB;
    return true;
}

bool VoxelGridView::FindEdgeCrossing(const int32_t s[3], const int32_t e[3], VoxelEdgeHit& hit) const
{
    const VoxelSample vs = ReadValue(s), ve = ReadValue(e);
    const bool insideS = vs <= 0;
    if (insideS == (ve <= 0))
        return false;
    int32_t a[3] = {s[0], s[1], s[2]}, b[3] = {e[0], e[1], e[2]};
    int32_t va = vs, vb = ve;
    for (;;)
    {
        bool apart = false;
        for (int k = 0; k < 3; ++k)
            apart |= int64_t(a[k]) + 1 < b[k];
        if (!apart)
            break;
        int32_t m[3];
        for (int k = 0; k < 3; ++k)
            m[k] = int32_t(a[k] + (int64_t(b[k]) - a[k]) / 2);
        const VoxelSample vm = ReadValue(m);
        if (insideS != (vm <= 0))
        {
            for (int k = 0; k < 3; ++k)
                b[k] = m[k];
            vb = vm;
        }
        else
        {
            for (int k = 0; k < 3; ++k)
                a[k] = m[k];
            va = vm;
        }
    }
    hit.Set(a, b, va, vb);
    return true;
}

void VoxelEdgeHit::Set(const int32_t from[3], const int32_t to[3], int32_t va, int32_t vb)
{
    const float fa = float(va < 0 ? -va : va) / 127.0f, fb = float(vb < 0 ? -vb : vb) / 127.0f;
    for (int k = 0; k < 3; ++k)
    {
        a[k] = from[k];
        b[k] = to[k];
    }
    t = fa + fb > 0.0f ? fa / (fa + fb) : 0.0f;
}

fVector3 VoxelGridView::SampleGradient(const int32_t p[3], uint32_t* attributeB) const
{
    int32_t lo[3], hi[3];
    GradientBox(lo, hi);
    bool inside[3];
    for (int a = 0; a < 3; ++a)
        inside[a] = p[a] >= lo[a] && p[a] < hi[a];
    // Half of the neighbours lie in p's own size-2 node (pair min corners are even offsets from
    // the covered box's min) and read its leaves directly. The others go through the caches:
    // first those in p's size-8 node, which the size-8 cache serves, then those beyond it (at most
    // one per axis), whose descents move that cache away. The caches are then set back to what
    // p's own read left: the reads after a gradient (the other end of a vertex's edge, the
    // attributes of both) lie next to p. The differences are taken afterwards in axis order.
    // p's own value comes from the same descent: its leaf, the pair's fill, or what the absent
    // node above reads (as ReadValue would give).
    VoxelSample absent = 0;
    uint32_t oct = 0;
    const VoxelOctreeNode* own = FindPairNode(p, oct, absent);
    const VoxelLeafCell* const ownLeaf = own ? own->leaf[oct] : nullptr;
    const float c = float(own ? (ownLeaf ? ownLeaf->sample : own->FillSample()) : absent) / 127.0f;
    if (attributeB)
        *attributeB = ownLeaf ? uint32_t(ownLeaf->attributeB) : 0xFFFFFFFFu;
    const VoxelOctreeNode* const ownPair = m_pair;
    const VoxelOctreeNode* const ownMid = m_mid;
    const uint32_t ownPairSize = m_pairSize, ownMidSize = m_midSize;
    const int32_t ownPairMin[3] = {m_pairMin[0], m_pairMin[1], m_pairMin[2]};
    const int32_t ownMidMin[3] = {m_midMin[0], m_midMin[1], m_midMin[2]};
    VoxelSample sample[3][2] = {};
    bool stored[3][2] = {};
    int32_t beyond[3];
    uint32_t beyondCount = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
        if (!(inside[u] && inside[w]))
            continue;
        const uint32_t local = uint32_t(p[axis] - boxMin[axis]);
        // The side that stays in the pair: + when p is at the pair's low end.
        const int pairSide = (local & 1u) ? 0 : 1;
        const int64_t inPairAt = int64_t(p[axis]) + (pairSide ? 1 : -1);
        if (inPairAt >= lo[axis] && inPairAt < hi[axis])
        {
            const VoxelLeafCell* leaf = own ? own->leaf[oct ^ (4u >> axis)] : nullptr;
            stored[axis][pairSide] = leaf != nullptr;
            sample[axis][pairSide] = leaf ? leaf->sample : 0;
        }
        const int side = 1 - pairSide;
        const int64_t at = int64_t(p[axis]) + (side ? 1 : -1);
        if (at < lo[axis] || at >= hi[axis])
            continue;
        if ((local & (kMidSize - 1)) == (side ? kMidSize - 1 : 0u))
        {
            beyond[beyondCount++] = axis * 2 + side;
            continue;
        }
        int32_t q[3] = {p[0], p[1], p[2]};
        q[axis] = int32_t(at);
        stored[axis][side] = SampleVoxel(q, sample[axis][side]);
    }
    for (uint32_t i = 0; i < beyondCount; ++i)
    {
        const int axis = beyond[i] >> 1, side = beyond[i] & 1;
        int32_t q[3] = {p[0], p[1], p[2]};
        q[axis] += side ? 1 : -1;
        stored[axis][side] = SampleVoxel(q, sample[axis][side]);
    }
    m_pair = ownPair;
    m_mid = ownMid;
    m_pairSize = ownPairSize;
    m_midSize = ownMidSize;
    for (int a = 0; a < 3; ++a)
    {
        m_pairMin[a] = ownPairMin[a];
        m_midMin[a] = ownMidMin[a];
    }
    return GradientFromNeighbours(c, sample, stored);
}

fVector3 VoxelGridView::GradientFromNeighbours(float c, const VoxelSample sample[3][2], const bool stored[3][2])
{
    float g[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        float sum = 0.0f;
        int count = 0;
        for (int side = 0; side < 2; ++side)
            if (stored[axis][side])
            {
                const float f = float(sample[axis][side]) / 127.0f;
                sum += side == 0 ? c - f : f - c;
                ++count;
            }
        g[axis] = count ? sum / float(count) : 0.0f;
    }
    return fVector3(g[0], g[1], g[2]);
}
} // namespace Game::Terrain
