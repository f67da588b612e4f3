// The case builder: integer corner weights (with a symmetry-derived tie-break) estimate where the
// surface crosses each edge; polygons are traced round the outside region face by face, then cut
// into triangles ear by ear. Every polygon is wound so that (B - A) x (C - A) points into the air.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace Game::Terrain
{
const VoxelRegularEdge kVoxelRegularEdgeTable[12] = {
    {0, 0, 0, 0x10}, {0, 0, 0, 0x11}, {0, 0, 0, 0x12}, {0, 0, 1, 0x11}, {0, 0, 1, 0x12}, {0, 1, 0, 0x10},
    {0, 1, 0, 0x12}, {1, 0, 0, 0x10}, {1, 0, 0, 0x11}, {0, 1, 1, 0x12}, {1, 0, 1, 0x11}, {1, 1, 0, 0x10},
};

// Bounded by the edge count: a case lists at most every edge once and cuts each polygon of n
// vertices into n - 2 triangles.
struct VoxelCellCaseLists
{
    static constexpr uint32_t kMaxEdges = 20;
    uint32_t edgeIds[kMaxEdges];
    uint32_t indices[3 * kMaxEdges];
    uint32_t edgeCount;
    uint32_t indexCount;
};

namespace
{
struct CaseEdge
{
    uint8_t a, b;          // points
    uint8_t faceA, faceB;  // the two faces the edge lies on
};

// The description of one kind of cell the builder works on.
struct CaseKind
{
    uint32_t pointCount;
    uint32_t sampleCount;
    const uint8_t* pointSample;  // sample carried by each point
    const float (*samplePos)[3];
    uint32_t edgeCount;
    const CaseEdge* edges;
    uint32_t opCount;
    const uint8_t (*ops)[9];
    int32_t weightBase;  // 4096 = 8^4 or 59049 = 9^5
    int32_t weightStep;  // 8 or 9
    uint32_t caseCount;
};

const CaseEdge kRegularCaseEdges[12] = {
    {0, 1, 0, 1}, {0, 2, 2, 0}, {0, 4, 1, 2}, {1, 3, 0, 5}, {1, 5, 5, 1}, {2, 3, 4, 0},
    {2, 6, 2, 4}, {4, 5, 1, 3}, {4, 6, 3, 2}, {3, 7, 4, 5}, {5, 7, 5, 3}, {6, 7, 3, 4},
};
const uint8_t kRegularPointSample[8] = {0, 1, 2, 3, 4, 5, 6, 7};
const float kRegularPos[8][3] = {
    {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f},
    {0.5f, -0.5f, -0.5f},  {0.5f, -0.5f, 0.5f},  {0.5f, 0.5f, -0.5f},  {0.5f, 0.5f, 0.5f},
};
const uint8_t kRegularOps[12][9] = {
    {4, 5, 6, 7, 0, 1, 2, 3}, {2, 3, 0, 1, 6, 7, 4, 5}, {1, 0, 3, 2, 5, 4, 7, 6}, {2, 0, 3, 1, 6, 4, 7, 5},
    {1, 5, 3, 7, 0, 4, 2, 6}, {4, 5, 0, 1, 6, 7, 2, 3}, {3, 2, 1, 0, 7, 6, 5, 4}, {5, 4, 7, 6, 1, 0, 3, 2},
    {6, 7, 4, 5, 2, 3, 0, 1}, {1, 3, 0, 2, 5, 7, 4, 6}, {4, 0, 6, 2, 5, 1, 7, 3}, {2, 3, 6, 7, 0, 1, 4, 5},
};

const CaseEdge kTransitionCaseEdges[20] = {
    {0, 1, 0, 1},  {2, 3, 4, 0},  {4, 5, 1, 3},  {6, 7, 3, 4},  {0, 2, 2, 0},   {0, 4, 1, 2},   {2, 6, 2, 4},
    {4, 6, 3, 2},  {1, 11, 0, 5}, {1, 8, 5, 1},  {11, 9, 6, 5}, {11, 3, 0, 6},  {8, 9, 5, 7},   {8, 5, 7, 1},
    {5, 12, 7, 3}, {9, 10, 6, 8}, {9, 12, 8, 7}, {3, 10, 4, 6}, {12, 7, 8, 3},  {10, 7, 4, 8},
};
const uint8_t kTransitionPointSample[13] = {0, 0, 2, 2, 6, 6, 8, 8, 3, 4, 5, 1, 7};
const float kTransitionPos[9][3] = {
    {-0.5f, -0.5f, 0.0f}, {-0.5f, 0.0f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.0f, -0.5f, 0.0f}, {0.0f, 0.0f, 0.0f},
    {0.0f, 0.5f, 0.0f},   {0.5f, -0.5f, 0.0f}, {0.5f, 0.0f, 0.0f},  {0.5f, 0.5f, 0.0f},
};
const uint8_t kTransitionOps[5][9] = {
    {6, 7, 8, 3, 4, 5, 0, 1, 2}, {2, 1, 0, 5, 4, 3, 8, 7, 6}, {1, 2, 5, 0, 4, 8, 3, 6, 7},
    {2, 5, 8, 1, 4, 7, 0, 3, 6}, {5, 8, 7, 2, 4, 6, 1, 0, 3},
};

const CaseKind kRegularKind{8, 8, kRegularPointSample, kRegularPos, 12, kRegularCaseEdges, 12, kRegularOps, 4096, 8, 256};
const CaseKind kTransitionKind{13, 9,  kTransitionPointSample, kTransitionPos, 20, kTransitionCaseEdges,
                               5,  kTransitionOps, 59049, 9, 512};

uint32_t ApplyCaseOp(const uint8_t* pi, uint32_t n, uint32_t c)
{
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i)
        out |= ((c >> pi[i]) & 1u) << i;
    return out;
}

uint32_t ManhattanDistance(const CaseKind& kind, uint32_t i, uint32_t j)
{
    // Positions are multiples of a half (transition) or whole steps (regular) apart.
    const float scale = kind.sampleCount == 9 ? 2.0f : 1.0f;
    float d = 0.0f;
    for (int a = 0; a < 3; ++a)
        d += std::fabs(kind.samplePos[i][a] - kind.samplePos[j][a]) * scale;
    return uint32_t(d + 0.5f);
}

// Integer weights per sample: a distance-decaying sum of the signs, plus a tie-break that ranks the
// samples by their place in the case's canonical form, so symmetric cases are cut alike.
void CaseWeights(const CaseKind& kind, uint32_t c, int32_t* weights)
{
    const uint32_t n = kind.sampleCount;
    int32_t sign[9];
    for (uint32_t i = 0; i < n; ++i)
        sign[i] = ((c >> i) & 1u) ? 1 : -1;
    for (uint32_t i = 0; i < n; ++i)
    {
        int32_t w = 0;
        for (uint32_t j = 0; j < n; ++j)
        {
            int32_t term = kind.weightBase;
            for (uint32_t d = ManhattanDistance(kind, i, j); d > 0; --d)
                term /= kind.weightStep;
            w += term * sign[j];
        }
        weights[i] = w;
    }

    uint8_t recorded[64];
    uint32_t recordedCount = 0;
    uint32_t current = c;
    while (recordedCount < 64)
    {
        uint32_t best = current, bestOp = 0;
        for (uint32_t op = 0; op < kind.opCount; ++op)
        {
            const uint32_t v = ApplyCaseOp(kind.ops[op], n, current);
            if (v < best)
            {
                best = v;
                bestOp = op + 1;
            }
        }
        if (bestOp == 0)
            break;
        recorded[recordedCount++] = uint8_t(bestOp - 1);
        current = best;
    }
    // perm = the inverse of the composed operations: sample i of this case sits at canonical
    // position perm[i].
    uint32_t perm[9];
    for (uint32_t i = 0; i < n; ++i)
        perm[i] = i;
    for (uint32_t r = recordedCount; r-- > 0;)
    {
        const uint8_t* pi = kind.ops[recorded[r]];
        uint32_t inverse[9];
        for (uint32_t i = 0; i < n; ++i)
            inverse[pi[i]] = i;
        uint32_t next[9];
        for (uint32_t i = 0; i < n; ++i)
            next[i] = perm[inverse[i]];
        for (uint32_t i = 0; i < n; ++i)
            perm[i] = next[i];
    }
    for (uint32_t i = 0; i < n; ++i)
        weights[i] += int32_t(perm[i]) * sign[i];
}

bool PointOutside(const CaseKind& kind, uint32_t c, uint32_t point) { return (c >> kind.pointSample[point]) & 1u; }

// The next edge round face f from the pivot: the lowest id other than the current on f that ends
// at the pivot; -1 when none.
int FindEdgeOnFace(const CaseKind& kind, uint32_t current, uint32_t f, uint32_t pivot)
{
    for (uint32_t e = 0; e < kind.edgeCount; ++e)
    {
        const CaseEdge& E = kind.edges[e];
        if (e != current && (E.faceA == f || E.faceB == f) && (E.a == pivot || E.b == pivot))
            return int(e);
    }
    return -1;
}

// False for the empty cases, and when a polygon would not close (not met by the edge tables, but a
// bounded walk keeps a table fault from hanging the build).
bool TraceCase(const CaseKind& kind, uint32_t c, VoxelCellCaseLists* out)
{
    if (c == 0 || c == kind.caseCount - 1)
        return false;
    uint8_t state[20];
    for (uint32_t e = 0; e < kind.edgeCount; ++e)
    {
        const bool oa = PointOutside(kind, c, kind.edges[e].a), ob = PointOutside(kind, c, kind.edges[e].b);
        state[e] = oa == ob ? 0 : (oa ? 1 : 2);
    }
    int32_t weights[9];
    CaseWeights(kind, c, weights);

    out->edgeCount = 0;
    out->indexCount = 0;

    bool visited[20] = {};
    for (uint32_t start = 0; start < kind.edgeCount; ++start)
    {
        if (state[start] == 0 || visited[start])
            continue;
        uint32_t polygon[32];
        uint32_t n = 0;
        uint32_t current = start;
        bool closed = false;
        for (uint32_t guard = 0; guard < 256 && n < 32; ++guard)
        {
            polygon[n++] = current;
            visited[current] = true;
            const CaseEdge& E = kind.edges[current];
            uint32_t f = state[current] == 2 ? E.faceA : E.faceB;
            uint32_t pivot = state[current] == 1 ? E.a : E.b;
            int next = FindEdgeOnFace(kind, current, f, pivot);
            while (next >= 0 && state[next] == 0 && guard < 256)
            {
                const CaseEdge& N = kind.edges[next];
                pivot = N.faceA == f ? N.b : N.a;
                next = FindEdgeOnFace(kind, uint32_t(next), f, pivot);
                ++guard;
            }
            if (next < 0)
                break;
            if (uint32_t(next) == start)
            {
                closed = true;
                break;
            }
            current = uint32_t(next);
        }
        if (!closed || out->edgeCount + n > VoxelCellCaseLists::kMaxEdges)
            return false;

        const uint32_t base = out->edgeCount;
        float pos[32][3];
        uint32_t local[32];
        for (uint32_t i = 0; i < n; ++i)
        {
            out->edgeIds[base + i] = polygon[i];
            local[i] = base + i;
            const CaseEdge& E = kind.edges[polygon[i]];
            const uint32_t sa = kind.pointSample[E.a], sb = kind.pointSample[E.b];
            const float wa = float(std::abs(weights[sa])), wb = float(std::abs(weights[sb]));
            for (int a = 0; a < 3; ++a)
                pos[i][a] = kind.samplePos[sa][a] * wb / (wa + wb) + kind.samplePos[sb][a] * wa / (wa + wb);
        }
        out->edgeCount += n;

        // Ear cutting: the ear whose area lies nearest the middle of the smallest and largest goes
        // first; triangles are wound against the traced order.
        while (n > 3)
        {
            float area[32];
            float lo = 0.0f, hi = 0.0f;
            for (uint32_t i = 0; i < n; ++i)
            {
                const float* p = pos[(i + n - 1) % n];
                const float* q = pos[i];
                const float* r = pos[(i + 1) % n];
                const float u[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
                const float v[3] = {r[0] - q[0], r[1] - q[1], r[2] - q[2]};
                const float x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
                area[i] = std::sqrt(x * x + y * y + z * z);
                lo = i == 0 || area[i] < lo ? area[i] : lo;
                hi = i == 0 || area[i] > hi ? area[i] : hi;
            }
            const float target = (lo + hi) * 0.5f;
            uint32_t ear = 0;
            for (uint32_t i = 1; i < n; ++i)
                if (std::fabs(area[i] - target) < std::fabs(area[ear] - target))
                    ear = i;
            out->indices[out->indexCount++] = local[ear];
            out->indices[out->indexCount++] = local[(ear + n - 1) % n];
            out->indices[out->indexCount++] = local[(ear + 1) % n];
            for (uint32_t i = ear; i + 1 < n; ++i)
            {
                local[i] = local[i + 1];
                for (int a = 0; a < 3; ++a)
                    pos[i][a] = pos[i + 1][a];
            }
            --n;
        }
        out->indices[out->indexCount++] = local[1];
        out->indices[out->indexCount++] = local[0];
        out->indices[out->indexCount++] = local[2];
    }
    return true;
}

// Null when the case has no surface or its lists could not be had.
VoxelCellCaseLists* BuildCase(const CaseKind& kind, uint32_t c)
{
    void* mem = MemAllocAligned(16, sizeof(VoxelCellCaseLists));
    if (!mem)
        return nullptr;
    VoxelCellCaseLists* out = new (mem) VoxelCellCaseLists();
    if (TraceCase(kind, c, out))
        return out;
    MemFree(out);
    return nullptr;
}

VoxelCellCaseTable* BuildTable(const CaseKind& kind)
{
    void* mem = MemAllocAligned(16, sizeof(VoxelCellCaseTable));
    if (!mem)
        return nullptr;
    VoxelCellCaseTable* table = new (mem) VoxelCellCaseTable{};
    VoxelCellCaseLists* lists[512];
    for (uint32_t c = 0; c < kind.caseCount; ++c)
        lists[c] = BuildCase(kind, c);
    const bool packed = VoxelCellCaseTable::Pack(*table, lists, kind.caseCount);
    for (uint32_t c = 0; c < kind.caseCount; ++c)
        MemFree(lists[c]);
    if (!packed)
    {
        MemFree(table);
        return nullptr;
    }
    return table;
}
// Room for a whole table in static storage: the case array, then every case at its lists' bound
// (the pages past the cases' real lists are never touched).
template <uint32_t kCases>
struct SharedCaseStorage
{
    VoxelCellCaseTable table;
    VoxelCellCase cases[kCases];
    uint32_t words[kCases * 4 * VoxelCellCaseLists::kMaxEdges];
};

// The same table BuildTable packs, laid out in the given storage, which no heap owns.
template <uint32_t kCases>
void FillSharedCaseTable(const CaseKind& kind, SharedCaseStorage<kCases>& s)
{
    static_assert(offsetof(SharedCaseStorage<kCases>, words) ==
                  offsetof(SharedCaseStorage<kCases>, cases) + sizeof(s.cases));
    VoxelCellCaseTable& table = s.table;
    uint32_t* next = s.words;
    for (uint32_t c = 0; c < kind.caseCount; ++c)
    {
        VoxelCellCaseLists l;
        if (!TraceCase(kind, c, &l))
        {
            s.cases[c] = VoxelCellCase{nullptr, nullptr, 0, 0};
            continue;
        }
        std::memcpy(next, l.edgeIds, l.edgeCount * 4u);
        std::memcpy(next + l.edgeCount, l.indices, l.indexCount * 4u);
        s.cases[c] = VoxelCellCase{next, next + l.edgeCount, l.edgeCount, l.indexCount};
        next += l.edgeCount + l.indexCount;
        table.largestVertexCount = l.edgeCount > table.largestVertexCount ? l.edgeCount : table.largestVertexCount;
        table.largestIndexCount = l.indexCount > table.largestIndexCount ? l.indexCount : table.largestIndexCount;
    }
    table.storage = s.cases;
    table.storageSize = sizeof(s.cases) + uint64_t(next - s.words) * 4u;
    table.cases = s.cases;
    table.caseCount = kind.caseCount;
}
} // namespace

const VoxelMeshTables& VoxelMeshTables::Shared()
{
    static SharedCaseStorage<VoxelCellCaseTable::kRegularCases> regular;
    static SharedCaseStorage<VoxelCellCaseTable::kTransitionCases> transition;
    static const VoxelMeshTables tables = [] {
        FillSharedCaseTable(kRegularKind, regular);
        FillSharedCaseTable(kTransitionKind, transition);
        return VoxelMeshTables{&regular.table, &transition.table};
    }();
    return tables;
}

VoxelCellCaseTable* VoxelCellCaseTable::BuildRegular() { return BuildTable(kRegularKind); }
VoxelCellCaseTable* VoxelCellCaseTable::BuildTransition() { return BuildTable(kTransitionKind); }

bool VoxelCellCaseTable::Pack(VoxelCellCaseTable& table, VoxelCellCaseLists* const* lists, uint64_t count)
{
    uint64_t size = count * sizeof(VoxelCellCase);
    for (uint64_t c = 0; c < count; ++c)
        if (lists[c])
            size += (uint64_t(lists[c]->edgeCount) + lists[c]->indexCount) * 4u;
    void* storage = MemAllocAligned(16, size_t(size));
    if (!storage)
        return false;
    VoxelCellCase* cases = static_cast<VoxelCellCase*>(storage);
    uint32_t* next = reinterpret_cast<uint32_t*>(cases + count);
    table.largestVertexCount = 0;
    table.largestIndexCount = 0;
    for (uint64_t c = 0; c < count; ++c)
    {
        const VoxelCellCaseLists* l = lists[c];
        if (!l)
        {
            cases[c] = VoxelCellCase{nullptr, nullptr, 0, 0};
            continue;
        }
        std::memcpy(next, l->edgeIds, l->edgeCount * 4u);
        std::memcpy(next + l->edgeCount, l->indices, l->indexCount * 4u);
        cases[c] = VoxelCellCase{next, next + l->edgeCount, l->edgeCount, l->indexCount};
        next += l->edgeCount + l->indexCount;
        table.largestVertexCount = l->edgeCount > table.largestVertexCount ? l->edgeCount : table.largestVertexCount;
        table.largestIndexCount = l->indexCount > table.largestIndexCount ? l->indexCount : table.largestIndexCount;
    }
    table.storage = storage;
    table.storageSize = size;
    table.cases = cases;
    table.caseCount = count;
    return true;
}

void VoxelCellCaseTable::Destroy(VoxelCellCaseTable* table)
{
    if (!table)
        return;
    MemFree(table->storage);
    MemFree(table);
}

void VoxelMeshTables::TransitionBudget(uint32_t nx, uint32_t ny, uint32_t nz, uint8_t mask, uint64_t& vertices,
                                       uint64_t& indices) const
{
    const uint64_t perCell = transition ? transition->largestIndexCount : 0;
    const uint64_t fx = ((mask >> 0) & 1u) + ((mask >> 3) & 1u);
    const uint64_t fy = ((mask >> 1) & 1u) + ((mask >> 4) & 1u);
    const uint64_t fz = ((mask >> 2) & 1u) + ((mask >> 5) & 1u);
    auto faceVertices = [](uint64_t a, uint64_t b) { return 10 * a * b + 3 * a + 3 * b; };
    vertices = fx * faceVertices(ny, nz) + fy * faceVertices(nx, nz) + fz * faceVertices(nx, ny);
    indices = perCell * (fx * ny * nz + fy * nx * nz + fz * nx * ny);
}
} // namespace Game::Terrain
