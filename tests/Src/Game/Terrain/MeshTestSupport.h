// Mesh helpers of the extraction and query tests: shared tables, an output with its own storage,
// ball and plane fields written through edit views, and a weld by position with edge counts.
#pragma once

#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"
#include "TerrainTestSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <vector>

namespace TerrainTest
{
inline const VoxelMeshTables& MeshTables()
{
    static const VoxelMeshTables tables{VoxelCellCaseTable::BuildRegular(), VoxelCellCaseTable::BuildTransition()};
    return tables;
}

struct MeshStore
{
    std::vector<float> positions;
    std::vector<uint32_t> normals, attributes;
    std::vector<uint16_t> indices;
    VoxelMeshOutput out{};

    explicit MeshStore(uint64_t vertices = 60000, uint64_t indexCapacity = 360000, int32_t format = 3)
        : positions(vertices * 3), normals(vertices), attributes(vertices), indices(indexCapacity)
    {
        out = VoxelMeshOutput{positions.data(), normals.data(), attributes.data(), 0, vertices, format, indices.data(), 0,
                              indexCapacity};
    }
    std::array<float, 3> Position(uint64_t i) const { return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}; }
    // Empty again for the next extraction, keeping the storage.
    void Clear()
    {
        out.vertexCount = 0;
        out.indexCount = 0;
    }
};

// Hashes a position by its coordinates' bits, -0 as 0: equal positions hash alike.
struct PositionHash
{
    size_t operator()(const std::array<float, 3>& p) const
    {
        uint64_t h = 1469598103934665603ull;
        for (float c : p)
            h = (h ^ std::bit_cast<uint32_t>(c == 0.0f ? 0.0f : c)) * 1099511628211ull;
        return size_t(h ^ (h >> 29));
    }
};

// Positions numbered by exact value in first-seen order, in an open-addressed table of point
// indices (kNoPoint: empty), at most half full: welds of a park's meshes take a few hundred
// thousand points, which a tree or a node per entry made the costliest part of their tests.
struct PositionIds
{
    std::vector<std::array<float, 3>> points;
    static constexpr uint32_t kNoPoint = 0xFFFFFFFFu;
    std::vector<uint32_t> slots = std::vector<uint32_t>(1024, kNoPoint);

    uint32_t Id(const std::array<float, 3>& p)
    {
        if (2 * (points.size() + 1) > slots.size())
            Rehash(2 * slots.size());
        const size_t mask = slots.size() - 1;
        for (size_t i = Slot(p) & mask;; i = (i + 1) & mask)
        {
            const uint32_t id = slots[i];
            if (id == kNoPoint)
            {
                slots[i] = uint32_t(points.size());
                points.push_back(p);
                return slots[i];
            }
            if (points[id] == p)
                return id;
        }
    }
    // The position hash with its bits mixed down: lattice coordinates differ mostly in their high
    // bits, which a power-of-two table would otherwise cut off.
    static size_t Slot(const std::array<float, 3>& p)
    {
        uint64_t h = PositionHash{}(p);
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
        return size_t(h ^ (h >> 31));
    }
    void Rehash(size_t size)
    {
        slots.assign(size, kNoPoint);
        for (uint32_t id = 0; id < points.size(); ++id)
            for (size_t i = Slot(points[id]) & (size - 1);; i = (i + 1) & (size - 1))
                if (slots[i] == kNoPoint)
                {
                    slots[i] = id;
                    break;
                }
    }
};

// Uses of undirected edges between point ids, counted by sorting them once at the end.
struct EdgeUses
{
    std::vector<uint64_t> uses;  // lower id in the high word

    void Add(uint32_t a, uint32_t b) { uses.push_back((uint64_t(a < b ? a : b) << 32) | (a < b ? b : a)); }
    // Each edge (lower id first) with its number of uses, in edge order.
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, int>> Counts() const
    {
        const std::vector<uint64_t> sorted = Sorted();
        const uint64_t* s = sorted.data();
        const size_t n = sorted.size();
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, int>> out;
        for (size_t i = 0; i < n;)
        {
            size_t j = i + 1;
            while (j < n && s[j] == s[i])
                ++j;
            out.push_back({{uint32_t(s[i] >> 32), uint32_t(s[i])}, int(j - i)});
            i = j;
        }
        return out;
    }
    // The uses in ascending order by a radix sort of 16-bit digits over raw pointers, skipping the
    // digits all uses share (ids fill only the low bits of each word): a park's weld sorts a few
    // million uses, and the comparison sort's calls per step at the tests' low optimisation made
    // it the costliest part of those tests.
    std::vector<uint64_t> Sorted() const
    {
        const size_t n = uses.size();
        std::vector<uint64_t> a = uses, b(n);
        uint64_t any = 0, every = ~uint64_t(0);
        for (const uint64_t* u = a.data(), *end = u + n; u != end; ++u)
        {
            any |= *u;
            every &= *u;
        }
        std::vector<size_t> start(size_t(1) << 16);
        uint64_t* from = a.data();
        uint64_t* to = b.data();
        size_t* at = start.data();
        for (uint32_t shift = 0; shift < 64; shift += 16)
        {
            if ((((any ^ every) >> shift) & 0xFFFFu) == 0)
                continue;
            for (size_t d = 0; d < (size_t(1) << 16); ++d)
                at[d] = 0;
            for (size_t i = 0; i < n; ++i)
                ++at[(from[i] >> shift) & 0xFFFFu];
            size_t sum = 0;
            for (size_t d = 0; d < (size_t(1) << 16); ++d)
            {
                const size_t c = at[d];
                at[d] = sum;
                sum += c;
            }
            for (size_t i = 0; i < n; ++i)
                to[at[(from[i] >> shift) & 0xFFFFu]++] = from[i];
            uint64_t* t = from;
            from = to;
            to = t;
        }
        return from == a.data() ? a : b;
    }
};

// A mesh welded by exact position (chunks compute a shared edge's vertex identically).
struct WeldedMesh : PositionIds
{
    std::vector<std::array<uint32_t, 3>> triangles;

    // Samples of exactly 0 put the vertices of all their edges on the voxel itself: the triangles
    // between them collapse when welded and are dropped unless kept on request.
    void Add(const MeshStore& m, bool keepCollapsed = false)
    {
        for (uint64_t i = 0; i + 2 < m.out.indexCount; i += 3)
        {
            const std::array<uint32_t, 3> t{Id(m.Position(m.indices[i])), Id(m.Position(m.indices[i + 1])),
                                            Id(m.Position(m.indices[i + 2]))};
            if (keepCollapsed || (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]))
                triangles.push_back(t);
        }
    }
    // Directed edge uses: (a, b) -> count.
    std::map<std::pair<uint32_t, uint32_t>, int> DirectedEdges() const
    {
        std::map<std::pair<uint32_t, uint32_t>, int> e;
        for (const auto& t : triangles)
            for (int k = 0; k < 3; ++k)
                ++e[{t[k], t[(k + 1) % 3]}];
        return e;
    }
};

inline VoxelSample DistanceSample(float d)
{
    float s = std::nearbyint(d * 63.5f);
    s = s > 127.0f ? 127.0f : (s < -127.0f ? -127.0f : s);
    return VoxelSample(s);
}

// Writes field(x, y, z) (signed distance in voxels, > 0 in air) over the box through an edit view.
template <typename Field>
void WriteField(VoxelGrid& g, const VoxelBox& box, Field&& field)
{
    VoxelEditView e(g, box, kVoxelWriteAttributes);
    for (int32_t z = box.min[2]; z < box.max[2]; ++z)
        for (int32_t y = box.min[1]; y < box.max[1]; ++y)
            for (int32_t x = box.min[0]; x < box.max[0]; ++x)
            {
                const int32_t p[3] = {x, y, z};
                e.WriteSample(p, DistanceSample(field(float(x), float(y), float(z))));
            }
}
} // namespace TerrainTest
