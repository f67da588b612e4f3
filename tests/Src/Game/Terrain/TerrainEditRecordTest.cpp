// Edit records: appending, the sorted merges that keep the newer or the older value of a voxel,
// and the shared reference count.
#include "Src/Game/Terrain/TerrainEditRecord.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Game::Terrain;

namespace
{
// The caller owns the returned record and must Release it. Edits are appended in the order given
// and never sorted here, so a test that merges has to list its voxels in order itself.
TerrainEditRecord* Record(std::initializer_list<VoxelSampleEdit> edits)
{
    TerrainEditRecord* r = new TerrainEditRecord(VoxelBox::Make(0, 0, 0, 4, 4, 4));
    for (const VoxelSampleEdit& e : edits)
    {
        const int32_t p[3] = {e.x, e.y, e.z};
        r->AddSampleEdit(p, e.value);
    }
    return r;
}

// Reads the sample edits in stored order, so a comparison against it checks the sorting as well as
// the surviving values.
std::vector<int> Values(const TerrainEditRecord& r)
{
    std::vector<int> v;
    for (const VoxelSampleEdit& e : r.sampleEdits)
        v.push_back(e.value);
    return v;
}
} // namespace

TEST(TerrainEditRecord, MergesKeepTheNewerOrTheOlderValueOfAVoxel)
{
    TerrainEditRecord* acc = Record({{0, 0, 0, 10}, {1, 0, 0, 20}});
    TerrainEditRecord* newer = Record({{1, 0, 0, 30}, {2, 0, 0, 40}});
    // Both lists hold voxel (1, 0, 0): the source's 30 replaces 20, while 10 and 40 exist on one
    // side only and are kept.
    TerrainEditRecord::MergeNewer(*acc, *newer);
    EXPECT_EQ(Values(*acc), (std::vector<int>{10, 30, 40}));

    TerrainEditRecord* older = Record({{0, 0, 0, 10}, {1, 0, 0, 20}});
    // The same inputs with the opposite rule: the destination's 20 survives the source's 30, and
    // only the unmatched 40 is taken over.
    TerrainEditRecord::MergeOlder(*older, *newer);
    EXPECT_EQ(Values(*older), (std::vector<int>{10, 20, 40}));

    TerrainEditRecord* empty = Record({});
    TerrainEditRecord::MergeNewer(*older, *empty);
    EXPECT_EQ(Values(*older), (std::vector<int>{10, 20, 40}));
    TerrainEditRecord::MergeOlder(*empty, *newer);
    EXPECT_EQ(Values(*empty), (std::vector<int>{30, 40}));

    for (TerrainEditRecord* r : {acc, newer, older, empty})
        r->Release();
}

TEST(TerrainEditRecord, PointsSortXFirstAsSignedIntegers)
{
    // Each value labels its point. Sorted, x = -1 comes first (3), then z = -7 (5), the origin
    // (4), y = 5 (2) and x = 1 (1). An unsigned comparison would put -1 last.
    TerrainEditRecord* r = Record({{1, 0, 0, 1}, {0, 5, 0, 2}, {-1, 0, 0, 3}, {0, 0, 0, 4}, {0, 0, -7, 5}});
    const int32_t p[3] = {0, 0, 0};
    r->AddAttributeEdit(p, 9);
    r->SortEdits();
    EXPECT_EQ(Values(*r), (std::vector<int>{3, 5, 4, 2, 1}));
    TerrainEditRecord* attrs = Record({});
    const int32_t q[3] = {-1, 0, 0};
    attrs->AddAttributeEdit(q, 7);
    attrs->AddAttributeEdit(p, 8);
    // Attribute edits merge by the same rule: 7 at x = -1 goes in front, and 8 replaces the 9
    // already stored at the origin.
    TerrainEditRecord::MergeNewer(*r, *attrs);
    ASSERT_EQ(r->attributeEdits.Count(), 2u);
    EXPECT_EQ(r->attributeEdits[0].attributes, 7u);
    EXPECT_EQ(r->attributeEdits[1].attributes, 8u);
    r->Release();
    attrs->Release();
}

TEST(TerrainEditRecord, TheLastReleaseDestroysTheRecord)
{
    // The counter lives outside the object, so it can still be read once the record is gone.
    struct Counted : TerrainEditRecord
    {
        int* destroyed;
        Counted(int* d) : TerrainEditRecord(VoxelBox::Empty()), destroyed(d) {}
        ~Counted() override { ++*destroyed; }
    };
    int destroyed = 0;
    Counted* r = new Counted(&destroyed);
    // A new record already carries its creator's reference, which is why one AddRef makes two and
    // two Releases are needed.
    r->AddRef();
    EXPECT_EQ(r->RefCount(), 2u);
    r->Release();
    EXPECT_EQ(destroyed, 0);
    r->Release();
    EXPECT_EQ(destroyed, 1);
}
