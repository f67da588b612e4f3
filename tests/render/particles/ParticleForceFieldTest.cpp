// Force field tracks and evaluations, with the instance's transform applied.
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleForceField.h"
#include "render/particles/ParticleRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Binds a force field to a definition and key list held in the same object. The field reads the
// definition through the pointer given at Bind, so a test can still change the loop flag or
// duration before Advance. A copied or moved fixture would leave its field bound to the source's
// definition.
struct FieldFixture
{
    ParticleForceFieldDef def{};
    std::vector<ParticleForceFieldKey> keys;
    ParticleForceField field{};

    FieldFixture(uint32_t kind, float inner, float outer, float maximum, std::vector<ParticleForceFieldKey> k = {})
        : keys(std::move(k))
    {
        def.kind = kind;
        def.innerRadius = inner;
        def.outerRadius = outer;
        def.maximumForce = maximum;
        def.duration = 1.0f;
        // Taken after the argument has moved into the member; resizing keys later would leave this
        // pointer dangling.
        def.keys = reinterpret_cast<const uint8_t*>(keys.data());
        def.keyCount = uint16_t(keys.size());
        def.keyStride = sizeof(ParticleForceFieldKey);
        ParticleForceField::Construct(field);
        ParticleForceField::Bind(field, &def);
        field.worldPosition = fVector4(0, 0, 0, 0);
    }
    // The strength the tests set directly, as a track would.
    fVector4 Eval(ParticleRecord& p, float strength)
    {
        // Must follow any Advance, which may overwrite strength from the track.
        field.strength = strength;
        // Starts at 9 so that an evaluation that leaves the output unwritten fails the tests
        // expecting zero force.
        fVector4 out(9, 9, 9, 9);
        // Goes through the function pointer picked for the kind, which is null for kinds past the
        // table, so Eval needs a valid kind.
        field.evaluate(field, out, p, 0.016f);
        return out;
    }
};

ParticleRecord At(float x, float y, float z)
{
    ParticleRecord p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    // Positive life left, so the kill sphere's -1 stands out from an untouched particle.
    p.remaining = 1.0f;
    return p;
}

TEST(ParticleForceFieldEval, PointFieldPullsInsideItsShellClamped)
{
    // The pull falls with the squared distance: -8 / 2² = -2. At 1.2 it would be about -5.6, so
    // the maximum of 4 limits it to -4. Both radii are exclusive: exactly 1 and exactly 10 give no
    // force.
    FieldFixture f(ParticleForceField::Point, 1.0f, 10.0f, 4.0f);
    const struct
    {
        float distance, expectX;
    } cases[] = {{2.0f, -2.0f}, {1.0f, 0.0f}, {10.0f, 0.0f}, {1.2f, -4.0f}, {0.5f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.distance);
        ParticleRecord p = At(c.distance, 0, 0);
        const fVector4 force = f.Eval(p, -8.0f);
        EXPECT_NEAR(force.X(), c.expectX, 1e-5f);
        EXPECT_EQ(force.Y(), 0.0f);
        EXPECT_EQ(force.W(), 0.0f);
    }
}

TEST(ParticleForceFieldEval, KillSphereEndsLifeInsideItsInnerRadius)
{
    FieldFixture f(ParticleForceField::KillSphere, 0.5f, 10.0f, 4.0f);
    ParticleRecord inside = At(0, 0.4f, 0), outside = At(0, 0.6f, 0);
    EXPECT_EQ(f.Eval(inside, 1.0f).X(), 0.0f);
    f.Eval(outside, 1.0f);
    EXPECT_EQ(inside.remaining, -1.0f);
    EXPECT_EQ(outside.remaining, 1.0f);
}

TEST(ParticleForceFieldEval, WrapFieldsFoldOffsetsIntoTheBoxInTheInstanceFrame)
{
    const struct
    {
        uint32_t kind;
        // An outer radius of 5 gives a box from -5 to 5, so offsets fold by 10: 6 becomes -4, -5.5
        // becomes 4.5 and 12 becomes 2. The slab folds x alone and leaves y at 12.
        float outer, x, y, expectX, expectY;
    } cases[] = {
        {ParticleForceField::WrapBox, 5.0f, 6.0f, 0.0f, -4.0f, 0.0f},
        {ParticleForceField::WrapBox, 5.0f, -5.5f, 12.0f, 4.5f, 2.0f},
        {ParticleForceField::WrapSlab, 5.0f, -5.5f, 12.0f, 4.5f, 12.0f},
        {ParticleForceField::WrapBox, 5.0f, 3.0f, -1.0f, 3.0f, -1.0f},
        // No box: the particle stays where it is.
        {ParticleForceField::WrapBox, 0.0f, 6.0f, 0.0f, 6.0f, 0.0f},
        {ParticleForceField::WrapSlab, -1.0f, 6.0f, 0.0f, 6.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        FieldFixture f(c.kind, 0.0f, c.outer, 1.0f);
        // Particle and field are both shifted by 100 in x, so folding the world position instead
        // of the offset would fail.
        ParticleRecord p = At(c.x + 100.0f, c.y, 0);
        f.field.worldPosition = fVector4(100.0f, 0, 0, 0);
        EXPECT_EQ(f.Eval(p, 1.0f).X(), 0.0f);
        EXPECT_NEAR(p.position[0], c.expectX + 100.0f, 1e-4f);
        EXPECT_NEAR(p.position[1], c.expectY, 1e-4f);
        // Catches a NaN from folding by a box of zero size.
        EXPECT_TRUE(std::isfinite(p.position[2]));
    }
    // Turned a quarter about z, the box's x axis is the world's y axis.
    FieldFixture f(ParticleForceField::WrapSlab, 0.0f, 5.0f, 1.0f);
    // A quaternion takes half the angle, so π/4 here is a quarter turn. World y of 6 then folds to
    // -4, while world x of 7 lies beyond 5 but off the slab's axis and stays.
    f.field.parentRotation = fQuaternion(0, 0, std::sin(0.785398163f), std::cos(0.785398163f));
    ParticleRecord p = At(7.0f, 6.0f, 0);
    f.Eval(p, 1.0f);
    EXPECT_NEAR(p.position[0], 7.0f, 1e-4f);
    EXPECT_NEAR(p.position[1], -4.0f, 1e-4f);
}

TEST(ParticleForceFieldEval, OrbitSetsTangentialSpeed)
{
    FieldFixture f(ParticleForceField::Orbit, 0.5f, 10.0f, 100.0f);
    f.field.axis = fVector4(0, 0, 1, 0);
    ParticleRecord p = At(2.0f, 0, 0);
    // The result is read from the particle's velocity, not from the returned force.
    f.Eval(p, 6.0f);
    // (D / dist) × A = (1, 0, 0) × (0, 0, 1) = (0, -1, 0), at speed S / dist = 3.
    EXPECT_NEAR(p.velocity[0], 0.0f, 1e-5f);
    EXPECT_NEAR(p.velocity[1], -3.0f, 1e-5f);
    // A faster particle keeps its own speed.
    p.velocity[1] = -5.0f;
    f.Eval(p, 6.0f);
    EXPECT_NEAR(p.velocity[1], -5.0f, 1e-5f);
}

TEST(ParticleForceFieldEval, AxisAndVelocityFieldsInRange)
{
    FieldFixture f(ParticleForceField::Directional, 0.0f, 10.0f, 3.0f);
    // The quarter turn takes (0, 2, 0) to (-2, 0, 0); with the strength limited to 3 first, x is 3
    // × -2 = -6.
    f.field.axis = fVector4(0, 2, 0, 0);
    f.field.parentRotation = fQuaternion(0, 0, std::sin(0.785398163f), std::cos(0.785398163f));
    ParticleRecord p = At(1, 0, 0);
    const fVector4 dir = f.Eval(p, 5.0f);  // clamped to 3, the axis' length scales it
    EXPECT_NEAR(dir.X(), -6.0f, 1e-5f);
    EXPECT_NEAR(dir.Y(), 0.0f, 1e-5f);
    ParticleRecord far = At(20, 0, 0);
    EXPECT_EQ(f.Eval(far, 5.0f).X(), 0.0f);

    FieldFixture brake(ParticleForceField::AlongVelocity, 0.0f, 10.0f, 3.0f);
    // Only the direction counts: a speed of 4 still gives -2 along z, not -8. The vortex below
    // reuses this velocity.
    p.velocity[2] = 4.0f;
    EXPECT_NEAR(brake.Eval(p, -2.0f).Z(), -2.0f, 1e-5f);

    FieldFixture vortex(ParticleForceField::Vortex, 0.0f, 10.0f, 3.0f);
    vortex.field.axis = fVector4(0, 1, 0, 0);
    const fVector4 swirl = vortex.Eval(p, 1.0f);  // (0, 1, 0) × (0, 0, 1)
    EXPECT_NEAR(swirl.X(), 1.0f, 1e-5f);
    EXPECT_NEAR(swirl.Z(), 0.0f, 1e-5f);

    FieldFixture line(ParticleForceField::Line, 0.5f, 10.0f, 10.0f);
    ParticleRecord q = At(2, 7, 0);  // 2 from the y axis line
    // The pull falls with the plain distance from the line, 4 / 2 = 2; the 7 along the axis adds
    // nothing.
    EXPECT_NEAR(line.Eval(q, 4.0f).X(), 2.0f, 1e-5f);
    EXPECT_NEAR(line.Eval(q, 4.0f).Y(), 0.0f, 1e-5f);
}

TEST(ParticleForceFieldTrack, KindsPastTheTableHaveNoEvaluation)
{
    FieldFixture f(9, 0, 1, 1);
    EXPECT_EQ(f.field.evaluate, nullptr);
    EXPECT_GE(f.field.random, 0.0f);
    // The largest float below 1, so random lies in [0, 1).
    EXPECT_LE(f.field.random, 0.99999994f);
}

TEST(ParticleForceFieldTrack, LoopingAndHoldingTracks)
{
    // Each strength pair holds equal numbers, so the expected strengths don't depend on the
    // field's random value.
    std::vector<ParticleForceFieldKey> keys{{0, {1, 0, 0}, {0, 1, 0}, {2, 2}}, {1, {3, 0, 0}, {0, 0, 1}, {4, 4}}};
    FieldFixture loop(0, 0, 1, 1, keys);
    loop.def.duration = 2.0f;
    loop.def.loop = 1;
    loop.field.parentPosition = fVector4(0, 10, 0, 0);
    // 2.5 wraps past the duration of 2 to 0.5, but the step that wraps samples the track's start.
    ParticleForceField::Advance(loop.field, 2.5f);
    EXPECT_FLOAT_EQ(loop.field.trackTime, 0.5f);
    EXPECT_FLOAT_EQ(loop.field.worldPosition.X(), 1.0f);  // c = 0, not 0.25
    EXPECT_FLOAT_EQ(loop.field.worldPosition.Y(), 10.0f);
    EXPECT_FLOAT_EQ(loop.field.strength, 2.0f);
    // Time reaches 1.0 of 2.0, halfway between the keys: x goes from 1 to 2 and strength from 2 to
    // 3.
    ParticleForceField::Advance(loop.field, 0.5f);  // c = 0.5
    EXPECT_FLOAT_EQ(loop.field.worldPosition.X(), 2.0f);
    EXPECT_FLOAT_EQ(loop.field.strength, 3.0f);

    FieldFixture hold(0, 0, 1, 1, keys);
    hold.def.duration = 2.0f;
    // Without looping, time runs on to 4.5 past the duration of 2, while the sampled values stay
    // at the last key.
    for (int i = 0; i < 3; ++i)
        ParticleForceField::Advance(hold.field, 1.5f);
    EXPECT_FLOAT_EQ(hold.field.trackTime, 4.5f);
    EXPECT_FLOAT_EQ(hold.field.worldPosition.X(), 3.0f);
    EXPECT_FLOAT_EQ(hold.field.axis.Z(), 1.0f);

    // One key: position, axis and strength keep their constructed values, time still runs.
    FieldFixture single(0, 0, 1, 1, {keys[1]});
    ParticleForceField::Advance(single.field, 0.25f);
    EXPECT_FLOAT_EQ(single.field.trackTime, 0.25f);
    EXPECT_FLOAT_EQ(single.field.axis.Y(), 1.0f);
    // Applying the key would have given strength 4 and a z axis.
    EXPECT_FLOAT_EQ(single.field.strength, -2.0f);
}
} // namespace
