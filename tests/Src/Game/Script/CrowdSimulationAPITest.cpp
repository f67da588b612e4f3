// api.crowdsimulation. null ids and a missing crowd raise their texts, guests set the particle's
// radius and weight and become the locomotion group's members, no guests make none, and path
// sections.
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Calls the crowd functions from Lua, then checks their effect from C++ in the particle records,
// the locomotion groups' members and the transforms' parents. The guest test depends on its order:
// entities get transforms, particles get groups, the script registers the particles and only then
// adds guests to them. Expected errors are caught inside the Lua chunk, so Run gives an empty
// string when the right text was raised.
class CrowdSimulationScript : public ParkScriptWorld
{
};

// A missing particle gives -1, which matches none of the expected radii, so the check fails
// without reading through a null pointer. FindParticle needs the free flag, but its value is not
// used.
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
        // The texts are matched as spelled, including nParticelEntityId and the longer name
        // SetVoxelTerrainForPathSystem. Zero, nil, a missing argument and the string 'x' each
        // appear as a null id.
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
            // The last argument of string.find, true, turns patterns off, so the parentheses in
            // (1) are plain text. Searching instead of comparing allows for the position Lua may
            // put before the message. The text is pasted between single quotes, so it must not
            // contain one.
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

TEST_F(CrowdSimulationScript, GuestsSetRadiusAndWeightAndBecomeTheLocomotionGroupsMembers)
{
    WithPark([&](GameWorld& world) {
        // A failed ASSERT returns only from this lambda, which is enough to keep the pointers
        // below from being used when null.
        ASSERT_NE(world.GetCrowdSimulation(), nullptr);
        Game::Crowd::CrowdLocomotionComponentManager* locomotion = world.Managers().crowdLocomotion;
        ASSERT_NE(locomotion, nullptr);
        auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*world.GetComponentManagers(), "Transform"));
        ASSERT_NE(transforms, nullptr);
        // Particles 901 to 905 carry locomotion groups; the guests stand about the park.
        for (EntityID e : {901, 902, 903, 904, 905, 11, 12, 13, 1, 2, 3, 4, 5, 6, 7})
        {
            TransformSpec spec;
            // The remainders spread the entities out: guest 4 starts at (4, 0, 4) and particle 905
            // at (2, 0, 0), so a guest and its particle do not simply share the origin.
            spec.position = fVector3(float(e % 7), 0.0f, float(e % 5), 0.0f);
            ASSERT_TRUE(transforms->AddComponentToEntity(e, spec, nullptr)) << e;
        }
        for (EntityID p : {901, 902, 903, 904, 905})
            ASSERT_TRUE(locomotion->AddGroup(p, 0)) << p;
        // One argument shape per particle: one guest, two, none, a nil in the middle, and one more
        // than the four places.
        ASSERT_EQ(Run("local C = api.crowdsimulation\n"
                      "for p = 901, 905 do C.AddCrowdParticleEntity(p) end\n"
                      "C.AddPeepsToCrowdParticle(901, 11)\n"
                      "C.AddPeepsToCrowdParticle(902, 12, 13)\n"
                      "C.AddPeepsToCrowdParticle(903)\n"
                      "C.AddPeepsToCrowdParticle(904, 1, nil, 2)\n"
                      "C.AddPeepsToCrowdParticle(905, 3, 4, 5, 6, 7)"),
                  "");
        // One guest gives 0.15 and 1.0, two give 0.35 and 2.8; particle 903, without guests, is
        // expected at the one-guest values.
        EXPECT_FLOAT_EQ(Radius(world, 901), 0.15f);
        EXPECT_FLOAT_EQ(Weight(world, 901), 1.0f);
        EXPECT_FLOAT_EQ(Radius(world, 902), 0.35f);
        EXPECT_FLOAT_EQ(Weight(world, 902), 2.8f);
        // No guests: the particle keeps its place and has no members.
        EXPECT_FLOAT_EQ(Radius(world, 903), 0.15f);
        EXPECT_FLOAT_EQ(Weight(world, 903), 1.0f);
        EXPECT_TRUE(locomotion->CollectMemberGuests(903).empty());
        // The guests are the groups' members, riding their particles.
        EXPECT_EQ(locomotion->CollectMemberGuests(901), (std::set<EntityID>{11}));
        EXPECT_EQ(locomotion->CollectMemberGuests(902), (std::set<EntityID>{12, 13}));
        EXPECT_EQ(transforms->GetParentEntity(13), EntityID(902));
        // A nil between two guests counts for the particle's size and is no member.
        EXPECT_FLOAT_EQ(Radius(world, 904), 0.35f);
        EXPECT_EQ(locomotion->CollectMemberGuests(904), (std::set<EntityID>{1, 2}));
        // Guests beyond the fourth are ignored.
        EXPECT_EQ(locomotion->CollectMemberGuests(905), (std::set<EntityID>{3, 4, 5, 6}));
        EXPECT_EQ(transforms->GetParentEntity(7), kNoEntity);
        // Leaving, the guests keep where they stand in the world.
        const fTransformQ before = transforms->GetWorldTransform(4);
        // The call names only the particle and releases all its members. The transform in before
        // was copied while guest 4 still had its parent, so it holds the world position to keep.
        EXPECT_EQ(Run("api.crowdsimulation.RemovePeepsFromCrowdParticle(905)"), "");
        EXPECT_TRUE(locomotion->CollectMemberGuests(905).empty());
        EXPECT_EQ(transforms->GetParentEntity(4), kNoEntity);
        const fTransformQ after = transforms->GetWorldTransform(4);
        EXPECT_NEAR(after.position.X(), before.position.X(), 1e-5f);
        EXPECT_NEAR(after.position.Z(), before.position.Z(), 1e-5f);
    });
}
