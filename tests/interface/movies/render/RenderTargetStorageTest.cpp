// The render-target stack's storage: growth to n + n/4 rounded up to eight, never shrinking;
// resizing down releasing the references beyond the count, last first; copies adding each new
// reference before the old one goes; entries moving with their reference arrays as the storage
// grows.
#include "interface/movies/render/RenderTargetStorage.h"

#include <gtest/gtest.h>

#include <vector>

namespace movies
{
namespace
{
// Stands in for a render target: it counts references but never deletes itself, so a test can
// still read the count after the last release. The first test uses it to follow one reference
// array through growth, shrinking, copying and destruction; the second nests such arrays inside
// entries and checks that moving and copying the entries neither loses nor doubles a reference.
struct Counted
{
    void AddRef() { ++refs; }
    void Release()
    {
        // The count is signed, so one release too many shows as -1.
        --refs;
        if (released)
            released->push_back(id);
    }
    int id = 0;
    int refs = 0;
    std::vector<int>* released = nullptr;
};
}  // namespace

TEST(RenderTargetStorage, GrowsByAQuarterInEightsAndReleasesFromTheEnd)
{
    // 9 + 9/4 is 11, rounded up to 16; 40 + 10 is 50, rounded up to 56.
    EXPECT_EQ(RenderTargetStorageCapacity(9), 16u);
    EXPECT_EQ(RenderTargetStorageCapacity(1), 8u);
    EXPECT_EQ(RenderTargetStorageCapacity(40), 56u);
    std::vector<int> released;
    std::vector<Counted> objects(10);
    for (int i = 0; i < 10; ++i)
        objects[size_t(i)] = Counted{i, 0, &released};
    TargetReferenceArray<Counted> refs;
    ASSERT_TRUE(refs.Resize(9));
    EXPECT_EQ(refs.Capacity(), 16u);
    ASSERT_TRUE(refs.Resize(10));
    EXPECT_EQ(refs.Capacity(), 16u);
    for (uint32_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(refs[i].object, nullptr) << "new references are zeroed";
        refs[i].Set(&objects[i]);
        refs[i].flag = uint8_t(i);
        refs[i].values[3] = int32_t(i * 10);
    }
    ASSERT_TRUE(refs.Resize(3));
    EXPECT_EQ(released, (std::vector<int>{9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(refs.Capacity(), 16u) << "never shrinks";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(objects[size_t(i)].refs, i < 3 ? 1 : 0) << i;

    // A copy takes the other's references, flags and values; the objects it held go.
    released.clear();
    TargetReferenceArray<Counted> other;
    ASSERT_TRUE(other.Resize(2));
    other[0].Set(&objects[5]);
    other[1].Set(&objects[0]);
    other[1].flag = 7;
    other[1].values[0] = -4;
    // Before the copy refs holds objects 0, 1 and 2. Object 0 moves from its slot 0 to slot 1, so
    // it ends with one reference from each array.
    ASSERT_TRUE(refs.Copy(other));
    ASSERT_EQ(refs.Count(), 2u);
    EXPECT_EQ(refs[0].object, &objects[5]);
    EXPECT_EQ(refs[1].flag, 7u);
    EXPECT_EQ(refs[1].values[0], -4);
    EXPECT_EQ(objects[0].refs, 2) << "held by both arrays";
    EXPECT_EQ(objects[1].refs, 0);
    EXPECT_EQ(objects[2].refs, 0);
    EXPECT_EQ(objects[5].refs, 2);
    refs.Destroy();
    other.Destroy();
    for (const Counted& o : objects)
        EXPECT_EQ(o.refs, 0) << o.id;
    EXPECT_EQ(refs.Capacity(), 0u);
}

TEST(RenderTargetStorage, EntriesKeepTheirTargetsAndReferencesAsTheArrayGrows)
{
    std::vector<Counted> objects(20);
    for (int i = 0; i < 20; ++i)
        objects[size_t(i)].id = i;
    {
        RenderTargetEntryArray<Counted, int> entries;
        for (uint32_t i = 0; i < 20; ++i)
        {
            // Growing one entry at a time reallocates at 9 (to 16) and at 17 (17 + 4 = 21, to 24),
            // so earlier entries move twice. A single resize to 20 would give 32.
            ASSERT_TRUE(entries.Resize(i + 1));
            entries.Back().SetTarget(&objects[i]);
            entries.Back().saved = int(i);
            ASSERT_TRUE(entries.Back().references.Resize(2));
            // The modulo closes the ring: entry 19 refers to object 0, so every object has exactly
            // two holders.
            entries.Back().references[1].Set(&objects[(i + 1) % 20]);
        }
        EXPECT_EQ(entries.Capacity(), 24u);
        for (uint32_t i = 0; i < 20; ++i)
        {
            EXPECT_EQ(entries[i].target, &objects[i]);
            EXPECT_EQ(entries[i].saved, int(i));
            EXPECT_EQ(entries[i].references[1].object, &objects[(i + 1) % 20]);
            EXPECT_EQ(objects[i].refs, 2) << "its entry's target and the one before's reference";
        }
        RenderTargetEntryArray<Counted, int> copy;
        ASSERT_TRUE(copy.Copy(entries));
        EXPECT_EQ(objects[4].refs, 4);
        // Drops only the original's two references per object; the copy's two stay until the scope
        // closes.
        ASSERT_TRUE(entries.Resize(0));
        EXPECT_EQ(objects[4].refs, 2);
    }
    // Both arrays are destroyed by now, so their destructors must have released everything.
    for (const Counted& o : objects)
        EXPECT_EQ(o.refs, 0) << o.id;
}
}  // namespace movies
