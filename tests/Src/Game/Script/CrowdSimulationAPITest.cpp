// api.crowdsimulation. null ids and a missing crowd raise their texts, guests set the particle's
// radius and weight and reach the members face, no guests make no call, and path sections.
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Guests/CrowdParticleGuests.h"
#include "Src/Game/World/GameWorldServices.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class CrowdSimulationScript : public ParkScriptWorld
{
};

float Radius(GameWorld& world, EntityID p)
{
    bool free = false;
    const Game::Crowd::CrowdParticleRecord* r = world.GetCrowdSimulation()->FindParticle(p, free);
    return r ? r->radius : -1.0f;
}

float Weight(GameWorld& world, EntityID p)
{
    bool free = false;
    const Game::Crowd::CrowdParticleRecord* r = world.GetCrowdSimulation()->FindParticle(p, free);
    return r ? r->splatWeight : -1.0f;
}
} // namespace

TEST_F(CrowdSimulationScript, NullIdsRaiseTheirTexts)
{
    WithPark([&](GameWorld&) {
        const struct
        {
            const char* call;
            const char* text;
        } cases[] = {
            {"AddCrowdParticleEntity(0)", "AddCrowdParticleEntity: Null nEntityID (1) specified"},
            {"SetVoxelTerrain(0)", "SetVoxelTerrainForPathSystem: Null entityID specified"},
            {"SetVoxelTerrain('x')", "SetVoxelTerrainForPathSystem: Null entityID specified"},
            {"SetPathSystem()", "SetPathSystem: Null entityID specified"},
            {"AddPeepsToCrowdParticle(nil, 5)", "AddPeepsToCrowdParticle: Null nParticelEntityId (1) specified"},
            {"RemovePeepsFromCrowdParticle(0)", "RemovePeepsFromCrowdParticle: Null nParticelEntityId (1) specified"},
        };
        for (const auto& c : cases)
        {
            const std::string code = std::string("local ok, e = pcall(function() api.crowdsimulation.") + c.call +
                                     " end)\nassert(not ok)\nassert(string.find(e, '" + c.text +
                                     "', 1, true), e)";
            EXPECT_EQ(Run(code.c_str()), "") << c.call;
        }
        EXPECT_EQ(Run("local C = api.crowdsimulation\n"
                      "assert(C.Age_Child == 0 and C.Age_Teen == 1 and C.Age_Adult == 2)\n"
                      "assert(C.GroupPos_MiddleCenter == 0 and C.GroupPos_BackRight == 8)\n"
                      "assert(C.ArePathSectionsPending() == false)"),
                  "");
    });
}

TEST_F(CrowdSimulationScript, GuestsSetRadiusAndWeightAndNoGuestsMakeNoCall)
{
    WithPark([&](GameWorld& world) {
        ASSERT_NE(world.GetCrowdSimulation(), nullptr);
        auto* members = world.GetServiceTable().Find<CrowdParticleMembersService>();
        ASSERT_NE(members, nullptr);
        ASSERT_EQ(Run("local C = api.crowdsimulation\n"
                      "for p = 901, 905 do C.AddCrowdParticleEntity(p) end\n"
                      "C.AddPeepsToCrowdParticle(901, 11)\n"
                      "C.AddPeepsToCrowdParticle(902, 11, 12)\n"
                      "C.AddPeepsToCrowdParticle(903)\n"
                      "C.AddPeepsToCrowdParticle(904, 11, nil, 13)\n"
                      "C.AddPeepsToCrowdParticle(905, 1, 2, 3, 4, 5, 6)"),
                  "");
        EXPECT_FLOAT_EQ(Radius(world, 901), 0.15f);
        EXPECT_FLOAT_EQ(Weight(world, 901), 1.0f);
        EXPECT_FLOAT_EQ(Radius(world, 902), 0.35f);
        EXPECT_FLOAT_EQ(Weight(world, 902), 2.8f);
        // No guests: the particle keeps its place and no members are set.
        EXPECT_FLOAT_EQ(Radius(world, 903), 0.15f);
        EXPECT_FLOAT_EQ(Weight(world, 903), 1.0f);
        EXPECT_EQ(members->members.count(903), 0u);
        // A nil between two guests is guest 0 and counts.
        ASSERT_EQ(members->members.count(904), 1u);
        EXPECT_EQ(members->members[904].guests, (std::vector<EntityID>{11, 0, 13}));
        EXPECT_TRUE(members->members[904].unplaced);
        EXPECT_EQ(members->members[905].guests, (std::vector<EntityID>{1, 2, 3, 4}));
        // The members ride the particle through the guests' particle face on the crowd.
        const Game::Guests::CrowdParticleGuests* face = world.GetCrowdParticleGuests();
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->GuestsOf(902), nullptr);
        EXPECT_EQ(*face->GuestsOf(902), (std::vector<EntityID>{11, 12}));
        EXPECT_EQ(Run("api.crowdsimulation.RemovePeepsFromCrowdParticle(905)"), "");
        EXPECT_EQ(members->members.count(905), 0u);
        ASSERT_NE(face->GuestsOf(905), nullptr);
        EXPECT_TRUE(face->GuestsOf(905)->empty());
    });
}
