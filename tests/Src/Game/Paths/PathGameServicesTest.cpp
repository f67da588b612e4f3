// The game's path services: a part's shape flags reach the spatial entries of its entry entity and
// every child of it, a join part draws as a path exactly when it draws its extrusion, and entity
// lookups hold the entity manager's lock against entities made on other threads.
#include "Src/Game/Paths/PathGameServices.h"

#include "PathRealNetwork.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathGeometryUpdates.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "simulation/SimulationTestWorld.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace PathsTest;

using PathGameServicesTest = PathsFixture;

TEST_F(PathGameServicesTest, ShapeFlagsReachTheEntryAndItsChildren)
{
    SimulationTestWorld world;
    // Entry 1 with two hull children 2 and 3; 4 is another part's entry.
    for (EntityID e : {1, 2, 3, 4})
    {
        ASSERT_TRUE(world.AddTransform(e, {fQuaternion::Identity(), fVector3(float(e) * 10.0f, 0, 0, 0)}));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{1.0f}));
        ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{5, uint16_t(Flag_Path | Flag_Scenery)}));
    }
    ASSERT_TRUE(world.transforms.SetParent(2, 1, false));
    ASSERT_TRUE(world.transforms.SetParent(3, 2, false));
    PathWorldLinks links;
    links.spatial = &world.database;
    links.transforms = &world.transforms;
    PathGameServices services(links, nullptr, nullptr);
    auto found = [&](uint16_t mask) {
        SpatialAABBQuery q(SpatialQuery_AABB, mask, fVector4(-100, -100, -100, 0), fVector4(100, 100, 100, 0));
        world.database.Query(q);
        std::set<EntityID> out;
        for (uint64_t i = 0; i < q.hits.Count(); ++i)
            out.insert(q.hits[i].entity);
        return out;
    };
    services.SetPartShapeFlags(1, kPathShapeHiddenByPreview);
    EXPECT_EQ(found(Flag_Path), (std::set<EntityID>{4}));
    EXPECT_EQ(found(Flag_PreviewRemovedPath), (std::set<EntityID>{1, 2, 3}));
    EXPECT_EQ(found(Flag_Scenery), (std::set<EntityID>{1, 2, 3, 4})) << "other bits stay";
    services.SetPartShapeFlags(1, kPathShapeShown | kPathShapeShownElevated);
    EXPECT_EQ(found(Flag_Path), (std::set<EntityID>{1, 2, 3, 4}));
    EXPECT_EQ(found(Flag_ElevatedPath), (std::set<EntityID>{1, 2, 3}));
    EXPECT_TRUE(found(Flag_PreviewRemovedPath).empty());
}

TEST_F(PathGameServicesTest, AJoinPartDrawsAsAPathWhenItDrawsItsExtrusion)
{
    PathSystem system(7, nullptr);
    PathGameServices services(PathWorldLinks{}, nullptr, nullptr);
    for (bool draws : {true, false})
    {
        JoinPathPart::Desc d;
        d.type = PathType::StandardDefaults();
        d.joinType = PathJoinPartType_FacilityJoin;
        d.drawExtrusion = draws;
        const PathPartRef join(JoinPathPart::Create(JoinPad(0, 10), d, system.Builder()).Get());
        ASSERT_TRUE(join);
        EXPECT_EQ(services.DrawsAsPath(*join), draws);
    }
}

// The path frame step asks whether its queue-start goals' entities exist while the crowd's task
// queues segment entities, which the entity manager records under its lock: every lookup sees an
// entity once it is made and none before (ThreadSanitizer: no lookup reads the records unlocked).
TEST_F(PathGameServicesTest, EntityLookupsHoldTheEntityManagersLockAgainstEntitiesMadeMeanwhile)
{
    ComponentRegistries registries;
    ComponentManagerSet set{&registries};
    std::atomic<uint64_t> idCounter{100};
    Entity::EntityManagerImpl entities{&idCounter, &set, &registries, nullptr};
    PathWorldLinks links;
    links.entities = &entities;
    PathGameServices services(links, nullptr, nullptr);

    constexpr int kMade = 2000;
    std::vector<std::atomic<EntityID>> made(kMade);
    std::thread maker([&] {
        for (int i = 0; i < kMade; ++i)
        {
            entities.Lock();
            const EntityID id = entities.CreateEntity();
            entities.Unlock();
            made[i].store(id, std::memory_order_release);
        }
    });
    int seen = 0;
    for (int i = 0; i < kMade; ++i)
    {
        EntityID id = 0;
        while ((id = made[i].load(std::memory_order_acquire)) == 0)
            EXPECT_FALSE(services.EntityExists(EntityID(100 + 2 * kMade))) << "an id never made";
        seen += services.EntityExists(id) ? 1 : 0;
    }
    maker.join();
    EXPECT_EQ(seen, kMade);
    EXPECT_FALSE(services.EntityExists(0));
}
