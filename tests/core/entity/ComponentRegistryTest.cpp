// Component and feature registries, masks and entity id hand-out.
#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityID.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(ComponentRegistry, LooksNamesUpWithoutRegardToCaseAndFromIdZero)
{
    ComponentRegistries r;
    // Lookups return a signed id with -1 for "not found". Id 0 is a valid component, so a caller
    // must compare against -1 and not test for zero.
    EXPECT_EQ(r.components.FindIdByName("Transform"), -1);
    EXPECT_EQ(r.components.FindTransformID(), -1);
    EXPECT_EQ(r.components.Register("Transform"), 0u);
    EXPECT_EQ(r.components.Register("SoundBox"), 1u);
    EXPECT_EQ(r.components.FindIdByName("transform"), 0);
    EXPECT_EQ(r.components.FindIdByName("TRANSFORM"), 0);
    // The same call gave -1 before the registration, so a failed lookup must not be remembered.
    EXPECT_EQ(r.components.FindTransformID(), 0);
    EXPECT_EQ(r.components.FindSoundBoxID(), 1);
    EXPECT_EQ(r.components.FindVelocityID(), -1);
    // A prefix or extension of a registered name is another name.
    EXPECT_EQ(r.components.FindIdByName("Trans"), -1);
    EXPECT_EQ(r.components.FindIdByName("Transforms"), -1);
    EXPECT_EQ(r.components.FindIdByName(fStringA()), -1);
}

// A C-string lookup makes no string but finds what the string lookup finds: case-folded, whole
// names only.
TEST(ComponentRegistry, CStringLookupFindsWhatTheStringLookupFinds)
{
    ComponentRegistry r(256);
    // In ASCII the underscore (95) lies between 'Z' (90) and 'a' (97), so "Ride_Seat" and
    // "RideSeat" compare in a different order depending on whether letters are folded up or down.
    // Both lookups must fold the same way.
    for (const char* name : {"Ride_Seat", "RideSeat", "Ride", "Z", "a", "Guest"})
        r.Register(name);
    // The rows with -1 try a shortened name, a lengthened one, a trailing space and the empty
    // name.
    const struct
    {
        const char* name;
        int32_t id;
    } cases[] = {{"ride_seat", 0}, {"RIDESEAT", 1}, {"ride", 2}, {"z", 3}, {"A", 4}, {"gUEST", 5}, {"Rid", -1},
                 {"Ride_", -1},    {"Ride_Seats", -1}, {"", -1},  {"Guest ", -1}, {"_", -1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(r.FindIdByName(c.name), c.id) << c.name;
        EXPECT_EQ(r.FindIdByName(fStringA(c.name)), c.id) << c.name;
    }
    // The cast selects the C-string overload; null counts as a name that was not found.
    EXPECT_EQ(r.FindIdByName(static_cast<const char*>(nullptr)), -1);
}

TEST(ComponentRegistry, FindOrRegisterRegistersOnceAndFeatureIdsAreIndependent)
{
    ComponentRegistries r;
    EXPECT_EQ(r.components.FindOrRegister("A"), 0u);
    EXPECT_EQ(r.components.FindOrRegister("a"), 0u);
    EXPECT_EQ(r.components.Count(), 1u);
    // Features have their own counter and names: this is id 0 again, and the component registry
    // doesn't know the name.
    EXPECT_EQ(r.features.FindOrRegister("datastream"), 0u);
    EXPECT_EQ(r.components.FindIdByName("datastream"), -1);
    // Registering a name twice without finding it first uses up an id but keeps the first in the map.
    EXPECT_EQ(r.components.Register("A"), 1u);
    EXPECT_EQ(r.components.FindIdByName("A"), 0);
    // Count gives the ids handed out, not the distinct names, so the second "A" raises it to 2.
    EXPECT_EQ(r.components.Count(), 2u);
}

TEST(ComponentRegistry, RefusesIdsThatMasksCannotHold)
{
    ComponentRegistries r;
    // The decimal numbers serve as distinct names and use up every id a feature mask can hold.
    for (uint32_t i = 0; i < ComponentRegistries::kMaxFeatures; ++i)
        ASSERT_EQ(r.features.Register(fStringA::FromUInt(i)), i);
    // A refusal leaves nothing behind: the name can't be found and the count stays at the limit.
    EXPECT_EQ(r.features.Register("one too many"), ComponentRegistry::kInvalidId);
    EXPECT_EQ(r.features.FindIdByName("one too many"), -1);
    EXPECT_EQ(r.features.Count(), ComponentRegistries::kMaxFeatures);
}

TEST(ComponentMask, IteratesAscendingAndDescendingOverACopy)
{
    ComponentMask m;
    // 63 and 64 lie on either side of a 64-bit boundary, and 0 and 255 are the two ends of the
    // mask.
    for (uint32_t id : {0u, 5u, 63u, 64u, 130u, 255u})
        m.Set(id);
    m.Set(256);  // outside the mask: ignored
    EXPECT_EQ(m.Count(), 6u);
    std::vector<uint32_t> up, down;
    m.ForEachAscending([&](uint32_t id) {
        up.push_back(id);
        m.Clear(255);  // changing the mask does not change the visit
    });
    // Put back, because the ascending visit cleared it and the descending one is expected to begin
    // with it.
    m.Set(255);
    m.ForEachDescending([&](uint32_t id) { down.push_back(id); });
    EXPECT_EQ(up, (std::vector<uint32_t>{0, 5, 63, 64, 130, 255}));
    EXPECT_EQ(down, (std::vector<uint32_t>{255, 130, 64, 63, 5, 0}));
    FeatureMask f;
    // The feature mask is narrower: 127 is its last bit, and testing 128 gives false.
    f.Set(127);
    EXPECT_TRUE(f.Test(127));
    EXPECT_FALSE(f.Test(128));
}

TEST(EntityID, ConcurrentCreationsGetDistinctIds)
{
    // Starts at 1, so 0 is never handed out as an entity id.
    std::atomic<uint64_t> counter{1};
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    // Sized before the threads start: each thread appends only to its own inner vector, so the
    // test needs no lock of its own.
    std::vector<std::vector<EntityID>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(Entity::TakeNewEntityID(counter));
        });
    for (auto& t : threads)
        t.join();
    // The ids run from 1 to 80000, hence one extra element; index 0 stays untouched.
    std::vector<bool> seen(kThreads * kPerThread + 1, false);
    for (auto& list : ids)
        for (size_t i = 0; i < list.size(); ++i)
        {
            ASSERT_GE(list[i], 1u);
            ASSERT_LE(list[i], uint64_t(kThreads * kPerThread));
            ASSERT_FALSE(seen[list[i]]);
            seen[list[i]] = true;
            if (i)
            {
                // Within one thread the ids must also rise, not merely differ.
                ASSERT_GT(list[i], list[i - 1]);
            }
        }
    // 80000 ids from a start of 1 leave the counter at 80001, so no number was skipped.
    EXPECT_EQ(counter.load(), uint64_t(kThreads * kPerThread + 1));
}
