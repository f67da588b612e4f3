// Car and wheel rows, and the car prefabs a train type gives a train of n cars.
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "Src/Game/Trains/TrainType.h"

#include "tests/Src/Game/Trains/TrainTestEntities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace TrackedRides;

// Checks the per-entity rows of cars, wheels and car motion, and the list of car prefabs chosen
// for a train. OneItem packs one entity and the address of its raw spec into a batch, the form in
// which the three component managers take additions, with an error string beside it. The tests
// keep each spec in a local that outlives the add call, since the batch is given a pointer. The
// managers then answer by entity, so the order of adding and removing must not change what a
// lookup finds.
Entity::NativeAddBatch OneItem(EntityID entity, const void* spec)
{
    Entity::NativeAddBatch batch;
    batch.PushBack({entity, spec});
    return batch;
}

using TrainTest::Ids;

TEST(TrainCarComponents, CarRowsKeepTheirTrainEntityWhateverWasAddedFirst)
{
    TrackedRideCarComponentManager cars;
    // The batch carries an untyped pointer, so this size pins the spec layout the manager expects
    // behind it.
    EXPECT_EQ(cars.GetSpecSize(), 24);
    // Cars are added before their train has a row; the entity is what they keep.
    const TrackedRideCarSpec a{77, 0, 450.0f, 1, 3}, b{77, 1, 380.0f, 0, 4};
    fStringA error;
    ASSERT_TRUE(cars.AddComponentsToEntities(OneItem(10, &a), &error));
    ASSERT_TRUE(cars.AddComponentsToEntities(OneItem(11, &b), &error));
    TrackedRideCarSpec found;
    ASSERT_TRUE(cars.FindCar(11, found));
    EXPECT_EQ(found.trainEntity, 77u);
    EXPECT_EQ(found.carIndexInTrain, 1u);
    EXPECT_EQ(found.mass, 380.0f);
    EXPECT_EQ(found.rearBogieJointKind, 4);
    // Entity 99 has no row: removing it is harmless and must not stop 10 from going or disturb 11.
    cars.RemoveComponentFromEntities(Ids({10, 99}));
    EXPECT_FALSE(cars.FindCar(10, found));
    EXPECT_TRUE(cars.FindCar(11, found));
    EXPECT_EQ(cars.CarCount(), 1u);
}

TEST(TrainCarComponents, AWheelAddedTwiceKeepsItsFirstSettings)
{
    TrackedRideWheelComponentManager wheels;
    // A wheel's spec is two raw bytes, the reversed flag and then the joint kind, so {1, 2} reads
    // back as reversed 1 and joint kind 2.
    const uint8_t first[2] = {1, 2}, second[2] = {0, 5};
    fStringA error;
    ASSERT_TRUE(wheels.AddComponentsToEntities(OneItem(20, first), &error));
    // The second add succeeds but changes nothing: a wheel that already has a row is no error, and
    // its new bytes {0, 5} are dropped.
    ASSERT_TRUE(wheels.AddComponentsToEntities(OneItem(20, second), &error));
    TrackedRideWheelSettings s;
    ASSERT_TRUE(wheels.FindWheel(20, s));
    EXPECT_EQ(s.reversed, 1);
    EXPECT_EQ(s.jointKind, 2);
    wheels.RemoveComponentFromEntities(Ids({20}));
    EXPECT_FALSE(wheels.FindWheel(20, s));
    // Removed, it can come back with other settings.
    ASSERT_TRUE(wheels.AddComponentsToEntities(OneItem(20, second), &error));
    ASSERT_TRUE(wheels.FindWheel(20, s));
    EXPECT_EQ(s.jointKind, 5);
}

TEST(TrainTypes, CarPrefabsComeFromTheFrontMiddleAndRearLists)
{
    const char* front[] = {"F"};
    const char* middle[] = {"M1", "M2"};
    const char* rear[] = {"R"};
    const char* fronts2[] = {"F1", "F2"};
    struct Case
    {
        const char* name;
        TrainTypeRecord type;
        uint32_t cars;
        std::string expected;  // empty: refused
    };
    // Front prefabs fill the first places, rear ones the last, and the middle list repeats in
    // between. With six cars, one front and one rear leave four middle places, which take M1 M2 M1
    // M2. With two fronts, one rear and two cars, the fronts take both places and the rear list
    // gives nothing.
    const Case cases[] = {
        {"four cars", {front, 1, middle, 2, rear, 1}, 4, "F M1 M2 R"},
        {"middle repeats", {front, 1, middle, 2, rear, 1}, 6, "F M1 M2 M1 M2 R"},
        {"two cars", {front, 1, middle, 2, rear, 1}, 2, "F R"},
        {"one car", {front, 1, middle, 2, rear, 1}, 1, "F"},
        {"front wins an overlap", {fronts2, 2, nullptr, 0, rear, 1}, 2, "F1 F2"},
        {"no middle cars needed", {front, 1, nullptr, 0, rear, 1}, 2, "F R"},
        // A middle range without middle cars would take an index modulo 0.
        {"no middle cars for three", {front, 1, nullptr, 0, rear, 1}, 3, ""},
        {"no cars", {front, 1, middle, 2, rear, 1}, 0, ""},
        {"too many cars", {front, 1, middle, 2, rear, 1}, kMaxCarsPerTrain + 1, ""},
        {"most cars", {front, 1, middle, 2, rear, 1}, kMaxCarsPerTrain, "many"},
        {"a count without its list", {nullptr, 1, middle, 2, rear, 1}, 3, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<const char*> prefabs;
        fStringA error;
        const bool ok = ChooseCarPrefabs(c.type, "Aethon", c.cars, prefabs, error);
        EXPECT_EQ(ok, !c.expected.empty());
        if (!ok)
        {
            // A refusal leaves the output list empty and names the train type in quotes in its
            // error.
            EXPECT_TRUE(prefabs.empty());
            EXPECT_NE(std::string(error.CStr()).find("'Aethon'"), std::string::npos) << error.CStr();
            continue;
        }
        // "many" marks a train at the car limit, where the number of prefabs is checked instead of
        // their names.
        if (c.expected == "many")
        {
            EXPECT_EQ(prefabs.size(), size_t(c.cars));
            continue;
        }
        std::string joined;
        for (const char* p : prefabs)
            joined += (joined.empty() ? "" : " ") + std::string(p);
        EXPECT_EQ(joined, c.expected);
    }
}
} // namespace

namespace
{
// The car-interaction rows in their column layout: the two large columns' cached bases follow the
// storage as it grows, a car added twice is refused, and removals in any order keep the rest.
TEST(TrainCarComponents, CarInteractionRowsKeepTheirColumnBasesThroughGrowth)
{
    TrackedRideEINComponentManager ein;
    EXPECT_EQ(ein.GetSpecSize(), 1);
    const uint8_t spec = 0;
    fStringA error;
    // The bases are compared after every add because a cached pointer goes stale at the moment the
    // storage moves, which a single check at the end could miss.
    for (EntityID e = 1; e <= 200; ++e)
    {
        ASSERT_TRUE(ein.AddComponentsToEntities(OneItem(e, &spec), &error)) << e;
        ASSERT_EQ(ein.MotionBase(), ein.ColumnBase(TrackedRideEINComponentManager::kMotion)) << e;
        ASSERT_EQ(ein.RatingBase(), ein.ColumnBase(TrackedRideEINComponentManager::kRating)) << e;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ein.MotionBase()) % 16, 0u);
    // Unlike a wheel, a car that already has a motion row makes the add fail.
    EXPECT_FALSE(ein.AddComponentsToEntities(OneItem(7, &spec), &error));
    // Takes the newest row, the oldest, one from the middle and an unknown entity, so 200 - 3 =
    // 197 rows stay. The neighbours 199 and 2 must still be found after the gaps are closed.
    ein.RemoveComponentFromEntities(Ids({200, 1, 100, 999}));
    EXPECT_EQ(ein.Count(), 197u);
    EXPECT_FALSE(ein.HasRow(100));
    EXPECT_TRUE(ein.HasRow(199));
    EXPECT_TRUE(ein.HasRow(2));
}
} // namespace
