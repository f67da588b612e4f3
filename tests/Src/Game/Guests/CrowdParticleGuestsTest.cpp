/*
 * One group is taken through its whole time on a crowd particle: seated, seated again with fewer
 * members, cleared, and its particle destroyed. Each step is checked both in the crowd's particles
 * and in the guests' transforms.
 */
#include "Src/Game/Guests/CrowdParticleGuests.h"

#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Game::Guests;

TEST(CrowdParticleGuestsOnTheCrowd, AGroupsParticleJoinsTheCrowdWhereItStandsAndItsMembersRideIt)
{
    CrowdTestWorld w;
    w.LaySegment(125, 125, 0.0f);
    float x0, z0;
    // The index names the same cell, 125 by 125, that the segment was laid in, so the particle
    // stands on the laid segment.
    Game::Crowd::CrowdGrid::CellCorner(uint32_t(125 + Game::Crowd::kGridCellsPerSide * 125), x0, z0);
    CrowdParticleGuests face(w.crowd.get(), &w.transforms);
    const EntityID particle = w.MakeEntity(x0 + 2.0f, 0.0f, z0 + 2.0f);
    const EntityID a = w.MakeEntity(x0 + 2.1f, 0.0f, z0 + 2.0f), b = w.MakeEntity(x0 + 1.9f, 0.0f, z0 + 2.0f);
    const EntityID members[2] = {a, b};
    // With no guests set for the particle there is nothing to clear, and the answer is false.
    ASSERT_FALSE(face.ClearParticleGuests(particle));
    EXPECT_EQ(face.GetParticleFormation(particle).flag, 1) << "an unknown particle has the default formation";
    face.SetParticleGuests(particle, members, 2, ParticleFormation{});
    bool free = false;
    EXPECT_NE(w.crowd->FindParticle(particle, free), nullptr);
    EXPECT_EQ(w.crowd->NewParticles().count(particle), 1u);
    for (EntityID g : members)
    {
        EXPECT_EQ(w.transforms.GetParentEntity(g), particle);
        const fVector3 p = w.transforms.GetWorldTransform(g).position;
        // Members are seated around the particle at this distance, measured in x and z only.
        EXPECT_NEAR(std::hypot(p.X() - (x0 + 2.0f), p.Z() - (z0 + 2.0f)), CrowdParticleGuests::kMemberRing, 1e-4);
    }
    // Setting again (a member joined or left) re-seats them; the crowd keeps one particle.
    face.ClearParticleGuests(particle);
    face.SetParticleGuests(particle, members, 1, ParticleFormation{});
    EXPECT_EQ(face.GuestsOf(particle)->size(), 1u);
    EXPECT_EQ(w.crowd->NewParticles().size(), 1u);
    // The formation is where the particle stands.
    const ParticleFormation f = face.GetParticleFormation(particle);
    // Flag 0 marks a formation of a known particle; the default one above had 1.
    EXPECT_EQ(f.flag, 0);
    EXPECT_NEAR(f.position.X(), x0 + 2.0f, 1e-4);
    // Cleared guests keep their world places; a destroyed particle leaves the crowd at its commit.
    const fVector3 before = w.transforms.GetWorldTransform(a).position;
    EXPECT_TRUE(face.ClearParticleGuests(particle));
    EXPECT_EQ(w.transforms.GetParentEntity(a), kNoEntity);
    EXPECT_FLOAT_EQ(w.transforms.GetWorldTransform(a).position.X(), before.X());
    face.ParticleDestroyed(particle);
    // The crowd drops the particle only here, so the lookup has to come after the commit.
    w.crowd->CommitParticleChanges();
    EXPECT_EQ(w.crowd->FindParticle(particle, free), nullptr);
    EXPECT_EQ(face.ParticleCount(), 0u);
}
