// Motion-graph particles: their particle sizes without and with a character, the per-frame copy
// of the crowd's motion to the character set, and operations on particles without a row.
#include "Src/Game/Crowd/CrowdMotionGraphLocomotionComponentManager.h"
#include "tests/Src/Game/Crowd/CrowdLocomotionFakes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Game::Crowd;
using namespace CrowdLocomotionTest;

namespace
{
// Stands in for the character set and records what the manager asks of it: a row per particle, the
// last motion sent for it and the steps in call order.
struct FakeCharacters final : CrowdCharacterFace
{
    std::map<EntityID, EntityID> rows;  // particle -> character (0: none)
    std::map<EntityID, std::vector<float>> motion;
    std::vector<float> steps;

    bool AddCharacterRow(EntityID p) override
    {
        // The subscript makes a missing row with character 0 and leaves the character of an
        // existing row as it is.
        rows[p];
        return true;
    }
    void RemoveCharacterRow(EntityID p) override { rows.erase(p); }
    bool AttachCharacter(EntityID p, EntityID c) override
    {
        rows[p] = c;
        return true;
    }
    bool DetachCharacter(EntityID p) override
    {
        // Detaching keeps the row with character 0, while removal erases it, so a count of rows
        // does not tell whether a character is attached.
        rows[p] = 0;
        return true;
    }
    bool SetCharacterMotion(EntityID p, const float position[3], const float velocity[2]) override
    {
        // The motion is kept even for a particle without a row; the return value alone reports the
        // missing row.
        motion[p] = {position[0], position[1], position[2], velocity[0], velocity[1]};
        return rows.count(p) != 0;
    }
    void UpdateCharacters(float step) override { steps.push_back(step); }
};

struct MotionGraphLocomotionFixture : ::testing::Test
{
    FakeLocomotionWorld world;
    FakeParticles particles;
    FakeCharacters characters;
    CrowdMotionGraphLocomotionComponentManager manager;

    void SetUp() override { manager.SetFaces(&world, &particles, &characters); }
};
using CrowdMotionGraphLocomotionTest = MotionGraphLocomotionFixture;
} // namespace

TEST_F(CrowdMotionGraphLocomotionTest, AParticleIsSizedForItsCharacterAndCarriesTheCrowdsMotion)
{
    world.Place(40, fVector3(1.0f, 0.0f, 2.0f), Yaw(1.5707964f));
    ASSERT_TRUE(manager.AddParticle(40));
    EXPECT_FLOAT_EQ(particles.particles[40].size, 2.5f);
    EXPECT_FLOAT_EQ(particles.particles[40].radius, 0.5f);
    // The yaw is a quarter turn, so a heading taken from the placed transform points along x.
    EXPECT_NEAR(manager.Find(40)->heading[0], 1.0f, 1e-6f);
    EXPECT_EQ(characters.rows.count(40), 1u);
    ASSERT_TRUE(manager.AttachCharacter(40, 77));
    EXPECT_FLOAT_EQ(particles.particles[40].size, 3.5f);
    EXPECT_FLOAT_EQ(particles.particles[40].radius, 0.5f);
    EXPECT_EQ(characters.rows[40], 77u);
    EXPECT_EQ(manager.CharacterCount(), 1u);

    particles.particles[40].position = fVector3(3.0f, 0.5f, 4.0f);
    particles.particles[40].velocity[0] = 0.6f;
    particles.particles[40].velocity[1] = 0.8f;
    manager.Synchronise();
    // 0.6 squared plus 0.8 squared is 0.36 + 0.64 = 1.0, worked out from the velocity written
    // straight into the fake.
    EXPECT_FLOAT_EQ(manager.Find(40)->speedSquared, 1.0f);
    EXPECT_EQ(characters.motion[40], (std::vector<float>{3.0f, 0.5f, 4.0f, 0.6f, 0.8f}));
    manager.SetFrameTimes(0.25f, 0.25f, 0, 0);
    manager.Update();
    EXPECT_EQ(characters.steps, std::vector<float>{0.25f});

    const EntityID gone[] = {40};
    // One removal has to reach both faces: the character row goes and the particle is reported as
    // removed.
    manager.RemoveParticles(gone, 1);
    EXPECT_EQ(manager.Find(40), nullptr);
    EXPECT_EQ(characters.rows.count(40), 0u);
    EXPECT_EQ(particles.removed, std::vector<EntityID>{40});
}

TEST_F(CrowdMotionGraphLocomotionTest, AParticleWithoutARowTakesNoCharacter)
{
    EXPECT_FALSE(manager.AttachCharacter(41, 77));
    EXPECT_FALSE(manager.DetachCharacter(41));
    // The fake would make a row on attach or detach, so an empty map shows that the refused calls
    // never reached it.
    EXPECT_TRUE(characters.rows.empty());
    EXPECT_TRUE(particles.particles.empty());
    // A second add of the same particle is refused and keeps the first row.
    ASSERT_TRUE(manager.AddParticle(42));
    ASSERT_TRUE(manager.AttachCharacter(42, 78));
    EXPECT_FALSE(manager.AddParticle(42));
    EXPECT_EQ(manager.Find(42)->character, 78u);
}
