// The generated triangulation tables: the documented cases, closed polygons listing every
// sign-changing edge once, the largest counts and the transition edges that never carry vertices.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Game::Terrain;

namespace
{
// Tables are given back through Destroy, and holding them in a smart pointer frees them even when
// a failed ASSERT leaves the test early.
struct TableDeleter
{
    void operator()(VoxelCellCaseTable* t) const { VoxelCellCaseTable::Destroy(t); }
};
using TablePtr = std::unique_ptr<VoxelCellCaseTable, TableDeleter>;

// Builds the vector from a pointer range, so a case with null lists and zero counts yields an
// empty vector.
std::vector<uint32_t> Edges(const VoxelCellCase& c) { return {c.edgeIds, c.edgeIds + c.vertexCount}; }
std::vector<uint32_t> Indices(const VoxelCellCase& c) { return {c.indices, c.indices + c.indexCount}; }

// Ends of the regular edges as corners, and of the transition edges as samples.
const uint8_t kRegularEnds[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                     {2, 6}, {4, 5}, {4, 6}, {3, 7}, {5, 7}, {6, 7}};
// The first four entries pair a sample with itself. Their ends can never differ in sign, so the
// check below demands that edges 0 to 3 are used by no case.
const uint8_t kTransitionEnds[20][2] = {{0, 0}, {2, 2}, {6, 6}, {8, 8}, {0, 2}, {0, 6}, {2, 8}, {6, 8}, {0, 1}, {0, 3},
                                        {1, 4}, {1, 2}, {3, 4}, {3, 6}, {6, 7}, {4, 5}, {4, 7}, {2, 5}, {7, 8}, {5, 8}};

// Bit n of a case number is the sign of corner or sample n, so the expected edges follow from the
// number alone, independently of the builder. The function returns void because the ASSERT macros
// need that; a failed one leaves only this helper, not the calling test.
void ExpectEveryChangingEdgeOnce(const VoxelCellCaseTable& t, const uint8_t (*ends)[2], uint32_t edgeCount)
{
    for (uint32_t c = 0; c < t.caseCount; ++c)
    {
        const VoxelCellCase& k = t.cases[c];
        std::vector<int> uses(edgeCount, 0);
        for (uint64_t i = 0; i < k.vertexCount; ++i)
        {
            ASSERT_LT(k.edgeIds[i], edgeCount);
            ++uses[k.edgeIds[i]];
        }
        for (uint32_t e = 0; e < edgeCount; ++e)
        {
            // In regular case 1 only corner 0 is set, so just the edges to corners 1, 2 and 4
            // change sign: ids 0, 1 and 2.
            const bool differ = ((c >> ends[e][0]) & 1u) != ((c >> ends[e][1]) & 1u);
            EXPECT_EQ(uses[e], differ ? 1 : 0) << "case " << c << " edge " << e;
        }
        ASSERT_EQ(k.indexCount % 3, 0u);
        for (uint64_t i = 0; i < k.indexCount; ++i)
            EXPECT_LT(k.indices[i], k.vertexCount);
        // Each polygon of n vertices gives n - 2 triangles, so every vertex is used.
        std::vector<int> used(k.vertexCount, 0);
        for (uint64_t i = 0; i < k.indexCount; ++i)
            used[k.indices[i]] = 1;
        for (uint64_t i = 0; i < k.vertexCount; ++i)
            EXPECT_EQ(used[i], 1) << "case " << c;
    }
}
} // namespace

TEST(VoxelCellCaseTable, RegularCasesOfTheDocumentedShapes)
{
    TablePtr t(VoxelCellCaseTable::BuildRegular());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->caseCount, 256u);
    EXPECT_EQ(t->largestVertexCount, 12u);
    EXPECT_EQ(t->largestIndexCount, 15u);
    // With all eight corners on one side there is no surface, and both lists are null rather than
    // pointers to empty storage.
    for (uint32_t c : {0u, 255u})
    {
        const VoxelCellCase& k = t->cases[c];
        EXPECT_EQ(k.edgeIds, nullptr);
        EXPECT_EQ(k.indices, nullptr);
        EXPECT_EQ(k.vertexCount, 0u);
        EXPECT_EQ(k.indexCount, 0u);
    }
    EXPECT_EQ(Edges(t->cases[1]), (std::vector<uint32_t>{0, 2, 1}));
    // Indices are positions in the case's vertex list, not edge ids: 1, 0, 2 selects edges 2, 0
    // and 1.
    EXPECT_EQ(Indices(t->cases[1]), (std::vector<uint32_t>{1, 0, 2}));
    // Corners 0 to 3 against 4 to 7 cut the four edges joining the two sets, giving one quad and
    // so two triangles.
    EXPECT_EQ(Edges(t->cases[0x0F]), (std::vector<uint32_t>{2, 6, 9, 4}));
    EXPECT_EQ(t->cases[0x0F].indexCount, 6u);
    // Corners 0 and 7 share no edge, so each gets its own triangle, and the second one's indices
    // start at 3.
    EXPECT_EQ(Edges(t->cases[0x81]), (std::vector<uint32_t>{0, 2, 1, 9, 11, 10}));
    EXPECT_EQ(Indices(t->cases[0x81]), (std::vector<uint32_t>{1, 0, 2, 4, 3, 5}));

    uint64_t lists = 0;
    for (uint32_t c = 0; c < 256; ++c)
        lists += (t->cases[c].vertexCount + t->cases[c].indexCount) * 4;
    // The block holds 256 case records of 32 bytes and four bytes for each edge id and index, with
    // no padding counted in.
    EXPECT_EQ(t->storageSize, 256 * 32 + lists);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->storage) % 16, 0u);
    ExpectEveryChangingEdgeOnce(*t, kRegularEnds, 12);
}

TEST(VoxelCellCaseTable, TransitionCasesOfTheDocumentedShapes)
{
    TablePtr t(VoxelCellCaseTable::BuildTransition());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->caseCount, 512u);
    EXPECT_EQ(t->largestVertexCount, 12u);
    EXPECT_EQ(t->largestIndexCount, 27u);
    // Sample 0 differs from 2 and 6 along the long edges 4 and 5, and from 1 and 3 along the short
    // edges 8 and 9; together they form one quad.
    EXPECT_EQ(Edges(t->cases[1]), (std::vector<uint32_t>{4, 8, 9, 5}));
    // Only the centre sample 4 is set, so the quad crosses its edges to samples 1, 5, 7 and 3.
    EXPECT_EQ(Edges(t->cases[0x10]), (std::vector<uint32_t>{10, 15, 16, 12}));
    EXPECT_EQ(t->cases[511].vertexCount, 0u);
    for (uint32_t c = 0; c < 512; ++c)
        for (uint64_t i = 0; i < t->cases[c].vertexCount; ++i)
            EXPECT_GE(t->cases[c].edgeIds[i], 4u) << "case " << c;
    ExpectEveryChangingEdgeOnce(*t, kTransitionEnds, 20);
}

TEST(VoxelCellCaseTable, TransitionBudgetCountsTheMaskedFaces)
{
    TablePtr r(VoxelCellCaseTable::BuildRegular()), tr(VoxelCellCaseTable::BuildTransition());
    const VoxelMeshTables tables{r.get(), tr.get()};
    uint64_t v = 0, i = 0;
    // One transition face of a 16-voxel region at cell size 2: 8x8 cells.
    tables.TransitionBudget(8, 8, 8, 0x01, v, i);
    // A face of a by b cells budgets 10ab + 3(a + b) vertices: 640 + 48 here. Indices are the
    // largest case's 27 for each cell.
    EXPECT_EQ(v, 688u);
    EXPECT_EQ(i, 27u * 64u);
    // Mask 0x3F selects all six faces, two for each pair of axes. The totals are overwritten, not
    // added to: v and i still hold the previous results when this call starts.
    tables.TransitionBudget(2, 3, 4, 0x3F, v, i);
    EXPECT_EQ(v, 2u * (10 * 12 + 9 + 12) + 2u * (10 * 8 + 6 + 12) + 2u * (10 * 6 + 6 + 9));
    EXPECT_EQ(i, 27u * 2u * (12 + 8 + 6));
}

// The process's shared pair is the builder's tables, whichever threads ask first, and its lists lie
// in its own storage block as a built table's do (the extraction reads them through both).
TEST(VoxelCellCaseTable, SharedPairMatchesTheBuiltTablesFromEveryThread)
{
    // Each thread writes its own slot, and all are joined before the slots are read, so the test
    // needs no lock.
    const VoxelMeshTables* seen[4] = {};
    {
        std::vector<std::thread> threads;
        for (auto& s : seen)
            threads.emplace_back([&s] { s = &VoxelMeshTables::Shared(); });
        for (auto& t : threads)
            t.join();
    }
    for (const VoxelMeshTables* s : seen)
        ASSERT_EQ(s, seen[0]);
    TablePtr r(VoxelCellCaseTable::BuildRegular()), tr(VoxelCellCaseTable::BuildTransition());
    // Only the freshly built pair is owned here; the shared tables belong to the process and must
    // not be destroyed by the test.
    const struct
    {
        const VoxelCellCaseTable* shared;
        const VoxelCellCaseTable* built;
    } pairs[] = {{seen[0]->regular, r.get()}, {seen[0]->transition, tr.get()}};
    for (const auto& p : pairs)
    {
        ASSERT_NE(p.shared, nullptr);
        ASSERT_EQ(p.shared->caseCount, p.built->caseCount);
        EXPECT_EQ(p.shared->storageSize, p.built->storageSize);
        EXPECT_EQ(p.shared->largestVertexCount, p.built->largestVertexCount);
        EXPECT_EQ(p.shared->largestIndexCount, p.built->largestIndexCount);
        const auto* begin = static_cast<const uint8_t*>(p.shared->storage);
        for (uint32_t c = 0; c < p.shared->caseCount; ++c)
        {
            const VoxelCellCase& k = p.shared->cases[c];
            // Contents are compared, not pointers, because the two tables keep their lists in
            // different storage blocks.
            EXPECT_EQ(Edges(k), Edges(p.built->cases[c])) << "case " << c;
            EXPECT_EQ(Indices(k), Indices(p.built->cases[c])) << "case " << c;
            const auto* end = reinterpret_cast<const uint8_t*>(k.indices + k.indexCount);
            // Cases without vertices have null lists, so their end pointer says nothing about the
            // block.
            if (k.vertexCount)
            {
                // The unsigned cast also catches a list lying before the block: a negative
                // distance wraps to a huge value and fails the comparison.
                EXPECT_LE(uint64_t(end - begin), p.shared->storageSize) << "case " << c;
            }
        }
    }
}
