// What the ride managers declare of the entities around them: an access point waits for its
// destination's record, a ride's ratings for its motion graph, each only where one is coming.
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Rides/RideAccessPointComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "tests/core/entity/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Game::Rides;

struct DeclaringManagers : ::testing::Test
{
    ComponentRegistries registries;
    FakeEntityManager entities;
    Game::Guests::GuestDestinationComponentManager destinations;
    RideAccessPointComponentManager accessPoints;
    RideEINComponentManager ein;

    DeclaringManagers()
    {
        Entity::ComponentManagerSetUpContext context;
        context.entityManager = &entities;
        int32_t id = 0;
        for (ComponentManagerBase* m : {static_cast<ComponentManagerBase*>(&destinations),
                                        static_cast<ComponentManagerBase*>(&accessPoints),
                                        static_cast<ComponentManagerBase*>(&ein)})
            m->ConstructInWorld(id++, &registries, context);
    }
    uint32_t Feature(const char* name) { return registries.features.FindIdByName(fStringA(name)); }

    std::vector<Entity::OtherEntityRequirement> Require(ComponentManagerBase& m, EntityID e, const void* spec)
    {
        Entity::OtherEntityRequirements list;
        Entity::NativeFeatureBatch batch;
        batch.PushBack({e, spec, &list});
        m.AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch);
        std::vector<Entity::OtherEntityRequirement> out;
        for (const Entity::OtherEntityRequirement& r : list)
            out.push_back(r);
        return out;
    }
};
} // namespace

// The gate's destination (named, or its parent when unnamed) must have its GuestDestination
// before the gate's entrance is written into it; a destination that gets none is not waited for.
TEST_F(DeclaringManagers, AnAccessPointWaitsForItsDestinationsRecordOnlyWhereOneIsComing)
{
    const uint32_t destination = Feature("GuestDestination");
    ASSERT_NE(destination, ComponentRegistry::kInvalidId);
    EXPECT_TRUE(destinations.Provided().Test(destination));
    EXPECT_TRUE(accessPoints.RequiredOnAnotherEntity().Test(destination));
    EXPECT_FALSE(accessPoints.RequiredOnSameEntity().Test(destination));

    accessPoints.SetParentLookup([](EntityID e) { return e == 31 ? EntityID(40) : kNoEntity; });
    entities.features[40] = destinations.Provided();
    entities.features[41] = destinations.Provided();
    struct Case
    {
        const char* what;
        EntityID gate, named, waitsFor;
    };
    const Case cases[] = {
        {"named destination", 30, 41, 41},
        {"its parent", 31, 0, 40},
        {"a destination without a record to come", 30, 42, 0},
        {"no destination and no parent", 32, 0, 0},
    };
    for (const Case& c : cases)
    {
        const RideAccessPointSpec spec{c.named, 1, 0, {}};
        const std::vector<Entity::OtherEntityRequirement> got = Require(accessPoints, c.gate, &spec);
        if (!c.waitsFor)
        {
            EXPECT_TRUE(got.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].other, c.waitsFor) << c.what;
        EXPECT_TRUE(got[0].features.Test(destination)) << c.what;
    }
}

// A ride's ratings wait for a motion graph on its own entity only when it has one; a ride that has
// one without any motion-graph instance to drive it fails its add.
TEST_F(DeclaringManagers, RideRatingsNeedTheRidesMotionGraphWhereItHasOne)
{
    const uint32_t graph = Feature("motiongraph");
    ASSERT_NE(graph, ComponentRegistry::kInvalidId);
    EXPECT_EQ(ein.MotionGraphFeature(), graph);
    EXPECT_TRUE(ein.Optional().Test(graph));
    EXPECT_TRUE(ein.RequiredActiveBeforeAdd().Test(graph));

    fStringA error;
    EXPECT_TRUE(ein.AddComponent(50, &error));
    EXPECT_FALSE(ein.HasDriver(50));
    entities.features[51].Set(graph);
    EXPECT_FALSE(ein.AddComponent(51, &error));
    EXPECT_STREQ(error.CStr(), "Motion Graph Datastream Provider Not Found");
    EXPECT_FALSE(ein.HasDriver(51));
    EXPECT_TRUE(entities.featuresAskedUnderLock);
}
