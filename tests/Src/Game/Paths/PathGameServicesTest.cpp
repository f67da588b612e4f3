// The game's path services: a part's shape flags reach the spatial entries of its entry entity and
// every child of it, and a join part draws as a path exactly when it draws its extrusion.
#include "Src/Game/Paths/PathGameServices.h"

#include "PathRealNetwork.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathGeometryUpdates.h"
#include "simulation/SimulationTestWorld.h"

#include <set>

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
