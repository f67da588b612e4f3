// Particle instances without a renderer: the simple and full classes' emission against each
// other, resets, bounds, prewarm, variants and orientation, and the full class's children from
// death, impact and trail records, with a random run over creation, records and removal.
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleDrawParameters.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/instances/ParticleEffectInstance.h"
#include "render/particles/instances/ParticleSystemInstance.h"
#include "tests/render/particles/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
class ParticleInstances : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(ParticleBlockPool::Create());
    }
    void TearDown() override
    {
        EXPECT_EQ(ParticleBlockPool::InUse(), 0u) << "every instance gave its blocks back";
        ParticleBlockPool::Destroy();
        SymbolTable::ReleaseGlobal();
    }

    // Loads desc into a new effect kept for the test's length.
    LoadedParticleEffect& Load(const ParticleEffectDesc& desc)
    {
        effects.push_back(std::make_unique<LoadedParticleEffect>());
        LoadParticleImage(*effects.back(), ParticleContentWriter::Write(desc));
        EXPECT_TRUE(effects.back()->ok) << effects.back()->error.CStr();
        return *effects.back();
    }
    static ParticleTypeDef& Type(LoadedParticleEffect& fx, uint32_t stream = 0) { return *fx->Streams()[stream].type; }

    // One frame as the renderer runs it, without jobs: step, advance, gather.
    static void Frame(ParticleSystemInstance& instance, float step)
    {
        instance.Step(step);
        instance.Advance(step);
        instance.GatherAfterAdvance();
    }

    std::vector<std::unique_ptr<LoadedParticleEffect>> effects;
};

ParticleEffectDesc EmitterEffect(uint32_t mode, float rate, float period, float lifetime)
{
    ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("emitter");
    desc.emitters[0].def.emissionMode = mode;
    desc.emitters[0].def.periodLength = period;
    for (EmitterKeyframe& k : desc.emitters[0].keys)
    {
        k.rate = rate;
        k.repeatInterval = 0.5f;
    }
    desc.types[0].def.lifetimeMin = desc.types[0].def.lifetimeMax = lifetime;
    return desc;
}
} // namespace

// The full class emits exactly what the simple one does for one emitter set: its clock runs once
// a step, in Step, and the advance emits what Step counted (a single-period burst included).
TEST_F(ParticleInstances, FullAndSimpleInstancesReleaseEqualCounts)
{
    struct Case
    {
        const char* what;
        uint32_t mode;
        float rate, period;
    } cases[] = {
        {"continuous", 0, 37.0f, 1.0f},
        {"single burst", 1, 25.0f, 0.0f},
        {"single period", 1, 40.0f, 0.6f},
        {"repeating bursts", 2, 12.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        LoadedParticleEffect& fx = Load(EmitterEffect(c.mode, c.rate, c.period, 0.35f));
        ParticleSystemInstance simple(nullptr, &fx.header, nullptr);
        ParticleEffectInstance full(nullptr, &fx.header, nullptr, 0, nullptr);
        simple.StartEmitting();
        full.StartEmitting();
        uint32_t most = 0;
        for (int frame = 0; frame < 40; ++frame)
        {
            Frame(simple, 1.0f / 30.0f);
            Frame(full, 1.0f / 30.0f);
            ASSERT_EQ(full.CountParticles(0, true), simple.CountParticles(0, false)) << c.what << " frame " << frame;
            ASSERT_EQ(full.CountSpriteParticles(0, true), simple.CountSpriteParticles(0, false)) << c.what;
            most = std::max(most, simple.CountParticles(0, false));
        }
        EXPECT_GT(most, 0u) << c.what << " emitted";
    }
}

TEST_F(ParticleInstances, FinishedFiniteResetAndHalt)
{
    // No emitters: finished at the first advance, and finite.
    ParticleEffectDesc none = ParticleContentWriter::SimpleEffect("none");
    none.emitters.clear();
    LoadedParticleEffect& empty = Load(none);
    ParticleEffectInstance nothing(nullptr, &empty.header, nullptr, 0, nullptr);
    EXPECT_TRUE(nothing.Finite());
    Frame(nothing, 0.1f);
    EXPECT_TRUE(nothing.Finished());
    EXPECT_TRUE(nothing.DataReady());

    // A reset while halted kills every particle, restarts the emitters and stays halted.
    LoadedParticleEffect& fx = Load(EmitterEffect(0, 50.0f, 1.0f, 5.0f));
    ParticleEffectInstance instance(nullptr, &fx.header, nullptr, 0, nullptr);
    instance.StartEmitting();
    for (int i = 0; i < 5; ++i)
        Frame(instance, 0.1f);
    EXPECT_EQ(instance.CountParticles(0, true), 25u);
    EXPECT_FALSE(instance.Finished());
    instance.Halt();
    Frame(instance, 0.1f);
    EXPECT_EQ(instance.CountParticles(0, true), 25u) << "halted: no new particles, the old ones live on";
    instance.RequestReset();
    Frame(instance, 0.1f);
    EXPECT_EQ(instance.CountParticles(0, true), 0u);
    EXPECT_TRUE(instance.Halted());
    EXPECT_EQ(instance.Emitter(0).state, uint32_t(ParticleEmitterInstance::WaitingForDelay));
    EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
    instance.StartEmitting();
    Frame(instance, 0.1f);
    EXPECT_EQ(instance.CountParticles(0, true), 5u);
}

TEST_F(ParticleInstances, LocalBoundsPrewarmAndPlacement)
{
    // Particles spanning 2 x 2 x 2 have volume 8, not above 8: the ±1 box.
    LoadedParticleEffect& fx = Load(EmitterEffect(0, 10.0f, 1.0f, 1.0f));
    ParticleSystemInstance instance(nullptr, &fx.header, nullptr);
    instance.SetPosition(fVector4(5.0f, 0.0f, 0.0f, 0.0f));
    ParticleEmitterInstance& e = instance.Emitter(0);
    e.positionMin = fVector4(4.0f, -1.0f, -1.0f, 0.0f);
    e.positionMax = fVector4(6.0f, 1.0f, 1.0f, 0.0f);
    ParticleBoundsPair b;
    instance.GetLocalBounds(b);
    EXPECT_EQ(b.minimum.f[0], -1.0f);
    EXPECT_EQ(b.maximum.f[2], 1.0f);
    e.positionMax = fVector4(7.0f, 1.0f, 1.0f, 0.0f);
    instance.GetLocalBounds(b);
    EXPECT_EQ(b.minimum.f[0], -1.0f);
    EXPECT_EQ(b.maximum.f[0], 2.0f) << "volume 12: the real box around the position";

    // A 1 s prewarm is 20 steps of 0.05 s, all in the first step at 40 a step; the gather
    // reports nothing while any are left.
    ParticleEffectDesc warm = EmitterEffect(0, 20.0f, 1.0f, 10.0f);
    warm.prewarmTime = 1.0f;
    LoadedParticleEffect& wfx = Load(warm);
    ParticleEffectInstance prewarmed(nullptr, &wfx.header, nullptr, 0, nullptr);
    prewarmed.StartEmitting();
    EXPECT_EQ(prewarmed.PrewarmStepsLeft(), 20u);
    prewarmed.SetPrewarmStepsPerAdvance(15);
    prewarmed.Step(0.0f);
    prewarmed.GatherAfterAdvance();
    EXPECT_EQ(prewarmed.PrewarmStepsLeft(), 5u);
    EXPECT_EQ(prewarmed.CountSpriteParticles(0, true), 0u) << "while prewarming the gather reports 0";
    prewarmed.SetPrewarmStepsPerAdvance(40);
    prewarmed.Step(0.0f);
    prewarmed.GatherAfterAdvance();
    EXPECT_EQ(prewarmed.PrewarmStepsLeft(), 0u);
    EXPECT_EQ(prewarmed.CountSpriteParticles(0, true), 20u) << "20 steps of one particle each";

    // A direction without length is Y up; the screen's centre is the origin in x and y.
    ParticleEffectInstance placed(nullptr, &fx.header, nullptr, 0, nullptr);
    placed.SetDirection(fVector4(0.0f, 0.0f, 0.0f, 0.0f));
    const __m128 up = ParticleMaths::Rotate(placed.Rotation(), _mm_setr_ps(0, 1, 0, 0));
    EXPECT_NEAR(fLaneValue(up).f[1], 1.0f, 1e-6f);
    placed.SetDirection(fVector4(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(fLaneValue(ParticleMaths::Rotate(placed.Rotation(), _mm_setr_ps(0, 1, 0, 0))).f[0], 1.0f, 1e-5f);
    placed.SetRotationFromAngles(0.0f, float(M_PI) / 2.0f, 0.0f);
    EXPECT_NEAR(fLaneValue(ParticleMaths::Rotate(placed.Rotation(), _mm_setr_ps(1, 0, 0, 0))).f[2], -1.0f, 1e-5f)
        << "a quarter turn about y takes x to -z";
    placed.SetScreenPosition(640.0f, 360.0f);  // no renderer: nothing happens
    EXPECT_EQ(placed.Position().f[0], 0.0f);
}

// A model stream's particles go to the world's model draws as one submission per stream and
// frame, whichever view asks first: a transform per live particle in block order, turned by its
// rotation angle about the type's axis, with the stream's model. A frame whose material update
// has not run yet (the renderer's frame begin) submits nothing more; an instance given no draw
// parameters submits nothing at all.
TEST_F(ParticleInstances, ModelParticlesGoToTheModelDrawsOnceAFrame)
{
    struct Draws final : ParticleDrawParameters
    {
        struct Submission
        {
            const void* model;
            std::vector<ParticleModelInstance> instances;
        };
        std::vector<Submission> submissions;
        void SubmitModelParticles(const void* model, fMaterialSet*, const ParticleModelInstance* instances, uint32_t count) override
        {
            submissions.push_back({model, std::vector<ParticleModelInstance>(instances, instances + count)});
        }
    } draws;
    ParticleEffectDesc desc = EmitterEffect(0, 30.0f, 1.0f, 5.0f);
    desc.types[0].def.renderType = 1;
    desc.types[0].def.orientationMode = 0;
    desc.types[0].def.rotationAxis[0] = 0.0f;
    desc.types[0].def.rotationAxis[1] = 1.0f;
    desc.types[0].def.rotationAxis[2] = 0.0f;
    LoadedParticleEffect& fx = Load(desc);
    alignas(8) uint8_t model[168] = {};  // a model record naming no materials
    ParticleSystemInstance instance(nullptr, &fx.header, nullptr);
    EXPECT_TRUE(instance.Flags() & ParticleInstanceFlags::kModels);
    instance.Stream(0).modelData = model;  // as the model name's lookup leaves it
    instance.SetDrawParameters(&draws);
    instance.SetPosition(fVector4(2.0f, 0.0f, 0.0f, 0.0f));
    instance.StartEmitting();
    for (int frame = 0; frame < 6; ++frame)
    {
        instance.UpdateMaterials();
        Frame(instance, 1.0f / 30.0f);
        instance.AddToViews(nullptr, 0, 1);
        instance.AddToViews(nullptr, 0, 1);  // a second view: the same frame's models are in
    }
    ASSERT_EQ(draws.submissions.size(), 6u) << "one submission a frame";
    EXPECT_EQ(instance.CountSpriteParticles(0, false), 0u) << "model particles draw no sprites";
    const Draws::Submission& last = draws.submissions.back();
    EXPECT_EQ(last.model, model);
    ASSERT_EQ(last.instances.size(), instance.CountModelParticles(0, false));
    ASSERT_GT(last.instances.size(), 0u);
    uint32_t k = 0;
    for (const ParticleBlock* b = instance.Stream(0).firstActive; b; b = b->next)
        for (uint32_t i = 0; i < b->liveCount; ++i, ++k)
        {
            const ParticleRecord& r = b->records[i];
            const ParticleModelInstance& m = last.instances[k];
            EXPECT_EQ(std::memcmp(m.position, r.position, sizeof m.position), 0) << k;
            EXPECT_FLOAT_EQ(m.rotation[1], std::sin(r.rotation * 0.5f)) << k;
            EXPECT_FLOAT_EQ(m.rotation[3], std::cos(r.rotation * 0.5f)) << k;
            EXPECT_EQ(m.rotation[0], 0.0f);
        }
    instance.AddToViews(nullptr, 0, 1);
    EXPECT_EQ(draws.submissions.size(), 6u) << "no frame begin: nothing more";
    instance.SetDrawParameters(nullptr);
    instance.UpdateMaterials();
    instance.AddToViews(nullptr, 0, 1);
    EXPECT_EQ(draws.submissions.size(), 6u) << "no draw parameters: nothing";
}

TEST_F(ParticleInstances, VariantsByIndexAndName)
{
    ParticleEffectDesc desc = EmitterEffect(0, 10.0f, 1.0f, 1.0f);
    desc.types[0].def.frameByVariant = 1;
    desc.types[0].frames = {{"Red"}, {""}, {"blue"}, {"RED"}};
    LoadedParticleEffect& fx = Load(desc);
    ParticleSystemInstance instance(nullptr, &fx.header, nullptr);
    const uint32_t frames = fx->directory.frameCount;
    ASSERT_EQ(frames, 4u);
    instance.SetVariant(2);
    EXPECT_EQ(instance.Stream(0).variantIndex, 2u);
    instance.SetVariant(frames);
    EXPECT_EQ(instance.Stream(0).variantIndex, 2u) << "an index past the frame table changes nothing";
    instance.SetVariantByName(SymbolHandle("red"));
    EXPECT_EQ(instance.Stream(0).variantIndex, 3u) << "without case, the last match";
    instance.SetVariantByName(SymbolHandle("green"));
    EXPECT_EQ(instance.Stream(0).variantIndex, 3u);
}

// Death records become children at the next step: 16 of 20 fit the buffer, which grows to 20.
TEST_F(ParticleInstances, DeathAndImpactChildren)
{
    LoadedParticleEffect& child = Load(EmitterEffect(0, 10.0f, 1.0f, 1.0f));
    ParticleEffectDesc desc = EmitterEffect(1, 20.0f, 0.0f, 0.05f);
    desc.types[0].def.collisionMode = 1;
    LoadedParticleEffect& fx = Load(desc);
    Type(fx).deathEffect = &child.header;
    Type(fx).impactEffect = &child.header;
    ParticleEffectInstance parent(nullptr, &fx.header, nullptr, 0, nullptr);
    EXPECT_TRUE(parent.Flags() & ParticleInstanceFlags::kCollision);
    EXPECT_EQ(parent.DeathCapacity(), 16u);
    parent.StartEmitting();
    Frame(parent, 0.1f);
    EXPECT_EQ(parent.CountParticles(0, false), 20u);
    Frame(parent, 0.1f);  // all 20 die, recorded
    EXPECT_EQ(parent.Stream(0).deathRecords, 20u);
    parent.Step(0.1f);
    EXPECT_EQ(parent.ChildCount(), 16u);
    EXPECT_EQ(parent.DeathCapacity(), 20u);
    for (ParticleEffectInstance* c = parent.FirstChild(); c; c = c->NextSibling())
        EXPECT_EQ(c->Parent(), &parent);

    // Five hits and an impact effect make five children; the count returns to 0.
    ParticleStream& s = parent.Stream(0);
    ASSERT_GE(s.hitCapacity, 16u);
    for (uint32_t i = 0; i < 5; ++i)
        s.hits[i] = ParticleHitRecord{{float(i), 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    s.hitCount = 5;
    parent.SpawnImpactEffects();
    EXPECT_EQ(parent.ChildCount(), 21u);
    EXPECT_EQ(s.hitCount.load(), 0u);
    EXPECT_GE(s.hitCapacity, 5u);
    const ParticleEffectInstance* last = parent.FirstChild();
    while (last->NextSibling())
        last = last->NextSibling();
    EXPECT_EQ(last->Position().f[0], 4.0f);
}

// Trail records: kind 1 makes a kept child linked from the particle, kind 0 moves it, kind 2
// releases and halts it; a record whose link is null does nothing.
TEST_F(ParticleInstances, TrailRecordsMakeMoveAndHaltChildren)
{
    LoadedParticleEffect& trail = Load(EmitterEffect(0, 10.0f, 1.0f, 1.0f));
    ParticleEffectDesc desc = EmitterEffect(0, 10.0f, 1.0f, 1.0f);
    desc.types[0].def.trailVelocityScale = 1.0f;
    LoadedParticleEffect& fx = Load(desc);
    Type(fx).trailEffect = &trail.header;
    ParticleEffectInstance parent(nullptr, &fx.header, nullptr, 0, nullptr);
    ParticleStream& s = parent.Stream(0);
    ASSERT_EQ(s.trailEffect, &trail.header);
    parent.ReserveTrailRecords(16);
    void* link = nullptr;
    ParticleTrailRecord* r = parent.TrailRecords();
    r[0] = ParticleTrailRecord{{1, 2, 3}, {0, -2, 0}, &link, 1, 0};
    r[1] = ParticleTrailRecord{{0, 0, 0}, {0, 0, 0}, nullptr, 2, 0};
    s.trailRecords = 2;
    parent.UpdateTrailEffects();
    ASSERT_NE(link, nullptr);
    auto* c = static_cast<ParticleEffectInstance*>(link);
    EXPECT_EQ(parent.ChildCount(), 1u);
    EXPECT_TRUE(c->Flags() & ParticleInstanceFlags::kKeptChild);
    EXPECT_EQ(c->Position().f[1], 2.0f);
    EXPECT_NEAR(fLaneValue(ParticleMaths::Rotate(c->Rotation(), _mm_setr_ps(0, 1, 0, 0))).f[1], 1.0f, 1e-5f)
        << "pointing against the velocity";
    EXPECT_EQ(c->Velocity().f[1], -2.0f) << "a world-space child moves with the particle";

    r[0] = ParticleTrailRecord{{4, 5, 6}, {1, 0, 0}, &link, 0, 0};
    s.trailRecords = 1;
    parent.UpdateTrailEffects();
    EXPECT_EQ(c->Position().f[0], 4.0f);
    r[0] = ParticleTrailRecord{{0, 0, 0}, {0, 0, 0}, link, 2, 0};
    s.trailRecords = 1;
    parent.UpdateTrailEffects();
    EXPECT_FALSE(c->Flags() & ParticleInstanceFlags::kKeptChild);
    EXPECT_TRUE(c->Halted());

    // 30 live and 4 unmet in trail streams on a buffer of 16: remade for 48.
    s.liveCount = 30;
    s.spawnRequest = 4;
    parent.UpdateTrailEffects();
    EXPECT_EQ(parent.TrailCapacity(), 48u);
    EXPECT_EQ(parent.TrailRecords()[47].trailLink, nullptr);
    s.liveCount = 0;
    s.spawnRequest = 0;

    // A kept child that finished stays in the list and is no longer stepped.
    c->SetFlag(ParticleInstanceFlags::kKeptChild, true);
    Frame(*c, 0.1f);
    ASSERT_TRUE(c->Finished());
    const float lifetime = c->RemainingLifetime();
    parent.Halt();
    parent.Step(0.1f);
    EXPECT_EQ(parent.ChildCount(), 1u);
    EXPECT_EQ(c->RemainingLifetime(), lifetime);
    c->SetFlag(ParticleInstanceFlags::kKeptChild, false);
    parent.Step(0.1f);
    EXPECT_EQ(parent.ChildCount(), 0u) << "released, it is deleted (no renderer to defer to)";
}

// A full stream that loses and regains 16 particles a step writes every trail record: once the
// parent stops and its particles are gone, no trail child is left.
TEST_F(ParticleInstances, TrailChildrenEndWithTheirParticles)
{
    LoadedParticleEffect& trail = Load(EmitterEffect(0, 30.0f, 1.0f, 0.2f));
    ParticleEffectDesc desc = EmitterEffect(0, 160.0f, 1.0f, 0.1f);
    desc.types[0].def.trailVelocityScale = 1.0f;
    LoadedParticleEffect& fx = Load(desc);
    Type(fx).trailEffect = &trail.header;
    ParticleEffectInstance parent(nullptr, &fx.header, nullptr, 0, nullptr);
    parent.StartEmitting();
    uint32_t most = 0;
    for (int i = 0; i < 30; ++i)
    {
        Frame(parent, 0.1f);
        most = std::max(most, parent.ChildCount());
    }
    EXPECT_GE(most, 16u);
    parent.Halt();
    for (int i = 0; i < 20; ++i)
        Frame(parent, 0.1f);
    EXPECT_EQ(parent.CountParticles(0, false), 0u);
    EXPECT_EQ(parent.ChildCount(), 0u);
    EXPECT_TRUE(parent.IsFinished());
}

// Random steps, resets, halts, starts, placements and records over an instance with death and
// trail children; the pool is whole at the end (the sanitizer builds check the rest).
TEST_F(ParticleInstances, RandomLifecycle)
{
    LoadedParticleEffect& child = Load(EmitterEffect(1, 6.0f, 0.0f, 0.3f));
    ParticleEffectDesc desc = EmitterEffect(0, 60.0f, 1.0f, 0.25f);
    desc.types[0].def.trailVelocityScale = 0.5f;
    desc.types[0].def.lifetimeMin = 0.05f;
    LoadedParticleEffect& fx = Load(desc);
    Type(fx).trailEffect = &child.header;
    Type(fx).deathEffect = &child.header;
    std::mt19937 random(143);
    for (int round = 0; round < 6; ++round)
    {
        auto instance = std::make_unique<ParticleEffectInstance>(nullptr, &fx.header, nullptr, 0, nullptr);
        instance->StartEmitting();
        for (int i = 0; i < 60; ++i)
        {
            switch (random() % 9)
            {
            case 0: instance->RequestReset(); break;
            case 1: instance->Halt(); break;
            case 2: instance->StartEmitting(); break;
            case 3: instance->SetPosition(fVector4(float(random() % 20), 0.0f, 1.0f, 0.0f)); break;
            case 4: instance->SetDirection(fVector4(float(random() % 3) - 1.0f, 1.0f, 0.0f, 0.0f)); break;
            default: break;
            }
            Frame(*instance, 0.02f + float(random() % 10) * 0.01f);
        }
        EXPECT_LE(instance->CountParticles(0, true), 10000u);
    }
}

// The collision step end to end: drops thrown up from the instance fall through a plane collider
// (following the instance) above it, die there and leave an impact child at each hit.
TEST_F(ParticleInstances, DropsFallingThroughAPlaneColliderMakeImpactChildren)
{
    LoadedParticleEffect& splash = Load(EmitterEffect(1, 5.0f, 0.0f, 0.3f));
    ParticleEffectDesc desc = EmitterEffect(0, 50.0f, 1.0f, 3.0f);
    desc.emitters[0].streams[0].speedCurve = {{0.0f, 6.0f, 6.0f, 0}, {1.0f, 6.0f, 6.0f, 0}};
    desc.types[0].def.direction[1] = 1.0f;
    for (EmitterKeyframe& k : desc.emitters[0].keys)
        k.force[1] = -9.8f;
    desc.types[0].def.collisionMode = 1;
    desc.types[0].def.collisionBudget = 1;
    desc.types[0].def.collisionChance = 1.0f;
    desc.types[0].def.dieOnHit = 1;
    ParticleTrackDesc plane;
    plane.kind = 0;
    plane.typeMask = 1;
    plane.loop = true;
    const ParticleColliderKey key{0.0f, {0.0f, 0.4f, 0.0f}, {2.5f, 2.5f, 0.0f}, {-0.7071068f, 0.0f, 0.0f, 0.7071068f}};
    plane.colliderKeys = {key, key};
    plane.colliderKeys[1].time = 1.0f;
    desc.colliders.push_back(plane);
    LoadedParticleEffect& fx = Load(desc);
    Type(fx).impactEffect = &splash.header;
    ParticleEffectInstance jet(nullptr, &fx.header, nullptr, 0, nullptr);
    jet.SetPosition(fVector4(30.0f, 2.0f, -4.0f, 0.0f));
    jet.StartEmitting();
    uint32_t most = 0;
    for (int i = 0; i < 60; ++i)
    {
        jet.Step(0.05f);
        jet.Advance(0.05f);
        jet.QueueCollisionJobs(0.05f);
        ParticleJobQueues::Collision().Flush();
        ParticleJobQueues::Collision().WaitAll();
        jet.GatherAfterAdvance();
        most = std::max(most, jet.ChildCount());
    }
    EXPECT_GE(most, 3u) << "drops hit the basin, each hit a splash child for a moment";
    EXPECT_LT(jet.CountParticles(0, false), 50u * 3u) << "the drops die at the plane, before their lifetime";
    ParticleJobQueues::FinishFrame();
}

// The debug text is composed only with its flag: one line each for the pool, the effect's size
// and keys, its name, every emitter (live, capacity, per stream) and the totals and box, placed
// 16 apart downwards from (emitters + 8) × 16 above the position.
TEST_F(ParticleInstances, DebugTextListsTheEffectItsEmittersAndTotals)
{
    LoadedParticleEffect& fx = Load(EmitterEffect(0, 60.0f, 1.0f, 2.0f));
    fx.header.resourceSize = 2560;  // 2.5 KB: ties to even
    ParticleEffectInstance instance(nullptr, &fx.header, nullptr, 0, nullptr);
    instance.SetPosition(fVector4(3.0f, 0.0f, 0.0f, 0.0f));
    instance.StartEmitting();
    for (int i = 0; i < 10; ++i)
        Frame(instance, 1.0f / 30.0f);
    fArray<ParticleDebugLine> lines;
    EXPECT_EQ(instance.DebugText(fVector4(100.0f, 50.0f, 0.0f, 0.0f), 1u, &lines), 0u);
    EXPECT_EQ(lines.Count(), 0u);
    ASSERT_EQ(instance.DebugText(fVector4(100.0f, 50.0f, 0.0f, 0.0f), 2u, &lines), 7u);
    ASSERT_EQ(lines.Count(), 7u);
    const uint32_t live = instance.CountParticles(0, false);
    ASSERT_GT(live, 0u);
    const ParticleStream& s = instance.Stream(0);
    const std::string expected[] = {
        "Mem: ",
        "Particle blocks: " + std::to_string(ParticleBlockPool::InUse()) + ": " + std::to_string(ParticleBlockPool::InUse() * 928 / 1024) + " KB ",
        "Resource size: 2 KB : (" + std::to_string(fx->directory.keyCount) + " keyframes)",
        std::string(fx->name),
        "Emitter 0: " + std::to_string(live) + " [" + std::to_string(s.blockCount * 8) + "]  S:0 n:" + std::to_string(live) +
            " sp:" + std::to_string(s.spawnRequest) + " c:" + std::to_string(s.blockCount * 8) + " BV:(",
        "Total: " + std::to_string(live) + " (" + std::to_string(live) + ")  MAX: " + std::to_string(s.blockCount * 8),
        "Bounding Area: x: ",
    };
    for (uint32_t i = 0; i < 7; ++i)
    {
        const std::string text = lines[i].text.CStr() ? lines[i].text.CStr() : "";
        if (i == 4 || i == 6)
            EXPECT_EQ(text.rfind(expected[i], 0), 0u) << text;
        else
            EXPECT_EQ(text, expected[i]);
        EXPECT_FLOAT_EQ(lines[i].y, 50.0f + 9.0f * 16.0f - 16.0f * float(i));
        EXPECT_FLOAT_EQ(lines[i].x, 100.0f);
    }
    EXPECT_NE(std::string(lines[6].text.CStr()).find("(3.000000,0.000000,0.000000,0.000000)"), std::string::npos) << lines[6].text.CStr();
}

// The debug geometry is computed only with its flag: the particles' position and extent boxes,
// the live draw record's box and a sphere per collider; the force fields give two spheres (outer
// and inner radius) and a line along the world axis as long as the strength.
TEST_F(ParticleInstances, DebugGeometryShowsBoundsCollidersAndForceFields)
{
    ParticleEffectDesc desc = EmitterEffect(0, 60.0f, 1.0f, 2.0f);
    ParticleTrackDesc collider;
    collider.kind = 1;
    collider.colliderKeys = {{0, {0, -1, 0}, {3, 0.5f, 2}, {0, 0, 0, 1}}, {1, {0, -1, 0}, {3, 0.5f, 2}, {0, 0, 0, 1}}};
    desc.colliders.push_back(collider);
    ParticleTrackDesc field;
    field.kind = 0;
    field.innerRadius = 0.5f;
    field.outerRadius = 4.0f;
    field.forceKeys = {{0, {1, 2, 0}, {0, 0, 1}, {3, 3}}, {1, {1, 2, 0}, {0, 0, 1}, {3, 3}}};
    desc.forceFields.push_back(field);
    LoadedParticleEffect& fx = Load(desc);
    ParticleEffectInstance instance(nullptr, &fx.header, nullptr, 0, nullptr);
    instance.SetPosition(fVector4(10.0f, 0.0f, 0.0f, 0.0f));
    instance.StartEmitting();
    for (int i = 0; i < 10; ++i)
        Frame(instance, 1.0f / 30.0f);
    ASSERT_GT(instance.CountParticles(0, false), 0u);
    fArray<ParticleDebugShape> shapes;
    EXPECT_EQ(instance.DebugDraw(0u, &shapes), 0u);
    EXPECT_EQ(shapes.Count(), 0u);
    ASSERT_EQ(instance.DebugDraw(1u, &shapes), 4u);
    ASSERT_EQ(shapes.Count(), 4u);
    EXPECT_EQ(shapes[0].kind, ParticleDebugShape::Box);
    EXPECT_EQ(std::memcmp(&shapes[0].a, &instance.PositionBounds().minimum, sizeof(fVector4)), 0);
    EXPECT_EQ(std::memcmp(&shapes[1].b, &instance.ExtentBounds().maximum, sizeof(fVector4)), 0);
    EXPECT_EQ(shapes[2].kind, ParticleDebugShape::Box) << "the draw record's box";
    EXPECT_EQ(shapes[3].kind, ParticleDebugShape::Sphere);
    EXPECT_FLOAT_EQ(shapes[3].radius, 3.0f) << "the collider's largest dimension";
    EXPECT_EQ(instance.DebugDraw(1u, nullptr), 4u) << "counted without a list";

    shapes.Clear();
    ASSERT_EQ(instance.DebugDrawForceFields(&shapes), 3u);
    const ParticleForceField& f = instance.ForceField(0);
    EXPECT_EQ(shapes[0].kind, ParticleDebugShape::Sphere);
    EXPECT_FLOAT_EQ(shapes[0].radius, f.outerRadius);
    EXPECT_FLOAT_EQ(shapes[1].radius, f.innerRadius);
    EXPECT_EQ(shapes[2].kind, ParticleDebugShape::Line);
    for (int a = 0; a < 3; ++a)
        EXPECT_FLOAT_EQ(shapes[2].a.f[a], f.worldPosition.f[a]);
    const float dx = shapes[2].b.f[0] - shapes[2].a.f[0], dy = shapes[2].b.f[1] - shapes[2].a.f[1], dz = shapes[2].b.f[2] - shapes[2].a.f[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), std::fabs(f.strength), 1e-5f);
    EXPECT_NEAR(dz, f.strength, 1e-5f) << "along the field's axis";
}
