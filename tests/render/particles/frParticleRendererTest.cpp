// The particle renderer's frame over fake instances on the recording device: its table slot and
// view lists, the advance issue's advance and gather, the render issue's reservations, draw items
// and job batches, the instance buffer's growth, the view-less ranges and the frame stamp.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dInputLayout.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"
#include "render/particles/ParticleCollider.h"
#include "render/particles/instances/ParticleEffectInstance.h"
#include "render/particles/renderer/frParticleRenderer.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/render/particles/FakeParticleInstance.h"
#include "tests/render/particles/ParticleTestSupport.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// The renderer on a recording device and a scene pipeline with two views, run as a main task.
template <typename Body>
void WithParticleRenderer(Body&& body, uint32_t rendererCapacity = 11)
{
    SymbolTable::CreateGlobal();
    ASSERT_TRUE(ParticleBlockPool::Create());
    RunAsMainTask(4, false, [&] {
        RecordingDeviceScope scope;
        fRenderSettings settings = SceneTestSettings(scope.device);
        settings.rendererCapacity = rendererCapacity;
        ScenePipeline scene(settings);
        fRenderViewContext context(scene.pipeline.GetContextRegistry());
        fRenderView first(&scene.pipeline, rendererCapacity, &context, scene.main.get());
        {
            frParticleRenderer renderer(&scene.pipeline, scope.device);
            fRenderView second(&scene.pipeline, rendererCapacity, &context, scene.main.get());
            body(renderer, first, second);
            // A frame's end, so no job is left in flight.
            renderer.FramePresent(0);
            renderer.BeginRender(0, 0);
            renderer.EndRenderEarly(0);
        }
        ParticleJobQueues::ReleaseAll();
    });
    EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
    ParticleBlockPool::Destroy();
}

// The frame as the scene renderer runs it: set-up (begin, issue, finish), then the render's
// advance issue and its end.
void ParticleFrame(frParticleRenderer& r)
{
    r.FrameSetup();
    r.FrameUpdate(0);
    r.FramePresent(0);
    r.BeginRender(0, 0);
    r.EndRenderEarly(0);
}

TEST(ParticleRenderer, ItHoldsASlotAndAListPerViewAndFindsItsListsWithoutTheSlot)
{
    for (uint32_t capacity : {11u, 0u})
    {
        SCOPED_TRACE(capacity);
        WithParticleRenderer(
            [&](frParticleRenderer& r, fRenderView& first, fRenderView& second) {
                EXPECT_EQ(r.Slot() >= 0, capacity != 0);
                // The view made before it, in its own list either way; one made after is
                // announced through the table, which a slotless renderer is not in.
                EXPECT_EQ(r.ViewListCount(), capacity ? 2u : 1u);
                ASSERT_NE(r.FindViewList(&first), nullptr);
                EXPECT_EQ(r.FindViewList(&first)->view, &first);
                EXPECT_EQ(r.FindViewList(&second) != nullptr, capacity != 0);
                EXPECT_EQ(r.ScreenWidth(), 1280.0f);
                // The instance layout the render job writes, and the two triangles' indices.
                ASSERT_NE(r.InputLayout(), nullptr);
                EXPECT_EQ(r.InputLayout()->totalSize, 112u);
                EXPECT_EQ(r.InputLayout()->elementCount, 10u);
                EXPECT_EQ(r.InputLayout()->streamKind, 2u);
                ASSERT_NE(r.QuadIndices(), nullptr);
                EXPECT_EQ(r.QuadIndices()->ElementCount(), 6u);
                EXPECT_EQ(r.ScreenHeight(), 720.0f);
            },
            capacity);
    }
}

TEST(ParticleRenderer, TheRenderIssueReservesEachViewsParticlesAndCutsBatchesAfterTheInstance)
{
    WithParticleRenderer([](frParticleRenderer& r, fRenderView& first, fRenderView& second) {
        FakeParticleInstance none(0), big(3000), small(100), loose(7);
        for (FakeParticleInstance* i : {&none, &big, &small, &loose})
        {
            r.AddInstance(i);
            r.AddInstance(i);  // once only
        }
        EXPECT_EQ(r.InstanceCount(), 4u);

        // A frame with no live sprites: no issue task, no buffer.
        r.FrameSetup();
        r.AddToView(&first, &none);
        r.FrameUpdate(0);
        EXPECT_FALSE(r.RenderJobsInFlight());
        EXPECT_EQ(r.InstanceBufferElements(), 0u);
        r.FramePresent(0);
        r.EndRender();

        // 3000 queued, then 100: one batch cut after the second instance's items.
        r.FrameSetup();
        EXPECT_EQ(big.materialUpdates, 2u);
        r.AddToView(&first, &big);
        r.AddToView(&first, &small);
        r.AddToView(&second, &small);  // visible twice: reserved twice, two jobs
        r.AddToView(nullptr, &loose);
        const uint64_t batches = ParticleJobQueues::Render().BatchesScheduled();
        const uint64_t jobs = r.RenderJobsQueued();
        r.FrameUpdate(0);
        EXPECT_EQ(r.ReservedParticles(), 3000u + 100u + 100u + 7u);
        r.FramePresent(0);
        EXPECT_TRUE(r.InstanceBufferReady());
        EXPECT_EQ(r.RenderJobsQueued() - jobs, 3u);
        // One cut after the first view's big instance and the second view's small one (3100 >
        // 3072: the views' instances are queued in turn), then the issue's last flush.
        EXPECT_EQ(ParticleJobQueues::Render().BatchesScheduled() - batches, 2u);
        const ParticleViewList* a = r.FindViewList(&first);
        const ParticleViewList* b = r.FindViewList(&second);
        ASSERT_EQ(a->drawItems.Count(), 2u);
        ASSERT_EQ(b->drawItems.Count(), 1u);
        EXPECT_EQ(a->drawItems[0].firstParticle, 0u);
        EXPECT_EQ(a->drawItems[1].firstParticle, 3000u);
        EXPECT_EQ(b->drawItems[0].firstParticle, 3100u);
        EXPECT_EQ(loose.viewlessFirst, 3200u);
        // Each view's item has its own drawn counts and nearest point: the one record of the
        // instance seen twice is written by neither job.
        EXPECT_EQ(a->drawItems[0].drawn[0], 3000u);
        EXPECT_EQ(a->drawItems[1].drawn[0], 100u);
        EXPECT_EQ(b->drawItems[0].drawn[0], 100u);
        EXPECT_EQ(small.Entry().drawnCount, 0u);
        r.BeginRender(0, 0);
        r.EndRenderEarly(0);
        r.EndRender();
        for (FakeParticleInstance* i : {&none, &big, &small, &loose})
            r.RemoveInstance(i);
        EXPECT_EQ(r.InstanceCount(), 0u);
    });
}

// The issue queues the views' instances in turn, yet each view's records take the spans one
// view after the other would: the same fit test against the reserve, in the same order, as a
// plain walk of the lists (the model below). The cases share instances between the views in
// the same and in other orders, and have records whose totals pass their live sprites, so that
// later records no longer fit once the reserve runs out.
TEST(ParticleRenderer, TheRenderIssuePlacesEachViewsRecordsAsAWalkOfTheViewsInTurnWould)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> instances;  // live sprites, record total
        std::vector<uint32_t> first, second, viewless;        // indices into instances
    };
    std::vector<Case> cases = {
        {"the same instances in the same order", {{100, 100}, {3000, 3000}, {7, 7}, {50, 50}}, {0, 1, 2, 3}, {0, 1, 2, 3}, {}},
        {"other orders and lengths", {{100, 100}, {3000, 3000}, {7, 7}, {50, 50}}, {0, 1, 2, 3}, {3, 1}, {2}},
        {"the second view empty", {{2000, 2000}, {1500, 1500}}, {1, 0}, {}, {0}},
        {"totals past the reserve", {{100, 150}, {100, 100}, {10, 100000}, {0, 40}, {30, 30}}, {0, 1, 2, 3}, {0, 1, 4}, {}},
        {"the last records cut off", {{4000, 4200}, {3000, 3000}, {20, 20}}, {0, 1, 2}, {0, 2, 1}, {}},
    };
    // Frames of tens of thousands of particles over many batches and block refills: the views'
    // instances shared in the same and in other orders, instances of no sprites and records that
    // pass their sprites, so that the last ones run out of reserve.
    auto many = [](const char* name, uint32_t count, uint32_t over, bool otherOrder) {
        Case c{name, {}, {}, {}, {}};
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t sprites = i % 9 == 4 ? 0 : 300 + (i * 137) % 700;
            c.instances.push_back({sprites, sprites + (i % over == 0 ? 250 : 0)});
            c.first.push_back(i);
            if (i % 5 != 2)
                c.second.push_back(otherOrder ? count - 1 - i : i);
            if (i % 11 == 3)
                c.viewless.push_back(i);
        }
        return c;
    };
    cases.push_back(many("many instances in the same order", 90, 1000, false));
    cases.push_back(many("many instances in other orders", 90, 1000, true));
    cases.push_back(many("many instances running out of reserve", 120, 3, true));
    WithParticleRenderer([&](frParticleRenderer& r, fRenderView& first, fRenderView& second) {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::vector<std::unique_ptr<FakeParticleInstance>> instances;
            for (const auto& [sprites, total] : c.instances)
            {
                instances.push_back(std::make_unique<FakeParticleInstance>(sprites, uint32_t(instances.size()) + 3));
                instances.back()->Record().particleTotal = total;
                r.AddInstance(instances.back().get());
            }
            r.FrameSetup();
            uint32_t reserved = 0;
            for (const auto* order : {&c.first, &c.second, &c.viewless})
                for (uint32_t i : *order)
                {
                    r.AddToView(order == &c.first ? &first : order == &c.second ? &second : nullptr, instances[i].get());
                    reserved += c.instances[i].first;
                }
            const uint64_t jobsBefore = r.RenderJobsQueued();
            r.FrameUpdate(0);
            r.FramePresent(0);
            ASSERT_EQ(r.ReservedParticles(), reserved);
            f3dBuffer* buffer = r.InstanceBuffer();
            ASSERT_NE(buffer, nullptr);
            const auto* written = static_cast<const uint8_t*>(buffer->Lock(buffer->ElementCount()));
            ASSERT_NE(written, nullptr);
            uint64_t items = 0;

            // The model: each view's instances in order, a record placed when it fits.
            uint32_t b = 0;
            for (const auto& [view, order] : {std::pair{&first, &c.first}, std::pair{&second, &c.second}})
            {
                const ParticleViewList* list = r.FindViewList(view);
                ASSERT_NE(list, nullptr);
                uint64_t k = 0;
                for (uint32_t i : *order)
                {
                    const auto [sprites, total] = c.instances[i];
                    if (sprites == 0 || total == 0 || total > reserved - b)
                        continue;
                    ASSERT_LT(k, list->drawItems.Count());
                    const ParticleDrawItem& item = list->drawItems[k++];
                    EXPECT_EQ(item.instance, instances[i].get());
                    EXPECT_EQ(item.firstParticle, b);
                    EXPECT_EQ(item.count, total);
                    // The job writes the live sprites, never past the record's span.
                    EXPECT_EQ(item.drawn[0], std::min(sprites, total));
                    // Its job wrote its span: the first and the last particle's positions.
                    const uint32_t last = std::min(sprites, total) - 1;
                    for (uint32_t p : {0u, last})
                        EXPECT_EQ(std::memcmp(written + (size_t(b) + p) * frParticleRenderer::kInstanceBytes,
                                              reinterpret_cast<const uint8_t*>(&instances[i]->Particle(p)) + 32, 16),
                                  0)
                            << "particle " << p << " of instance " << i;
                    b += total;
                }
                EXPECT_EQ(list->drawItems.Count(), k);
                items += k;
            }
            buffer->Unlock();
            EXPECT_EQ(r.RenderJobsQueued() - jobsBefore, items);
            // View-less ranges follow, each where it fits; one of no sprites takes none.
            for (uint32_t i : c.viewless)
            {
                const uint32_t sprites = c.instances[i].first;
                const bool placed = sprites != 0 && sprites <= reserved - b;
                EXPECT_EQ(instances[i]->viewlessFirst, placed ? b : UINT32_MAX) << "view-less instance " << i;
                b += placed ? sprites : 0;
            }
            r.BeginRender(0, 0);
            r.EndRenderEarly(0);
            r.EndRender();
            for (auto& i : instances)
                r.RemoveInstance(i.get());
        }
    });
}

TEST(ParticleRenderer, TheInstanceBufferIsReusedWhileLargeEnoughAndGrowsWithSlack)
{
    EXPECT_EQ(frParticleRenderer::BufferElementsFor(4000, 5000), 0u);
    EXPECT_EQ(frParticleRenderer::BufferElementsFor(6000, 5000), 7024u);
    EXPECT_EQ(frParticleRenderer::BufferElementsFor(1, 0), 1025u);
    WithParticleRenderer([](frParticleRenderer& r, fRenderView& view, fRenderView&) {
        for (const auto& [sprites, elements] : {std::pair<uint32_t, uint32_t>{3976, 5000}, {4000, 5000}, {6000, 7024}, {10, 7024}})
        {
            SCOPED_TRACE(sprites);
            FakeParticleInstance instance(sprites);
            r.AddInstance(&instance);
            r.FrameSetup();
            r.AddToView(&view, &instance);
            r.FrameUpdate(0);
            r.FramePresent(0);
            EXPECT_EQ(r.InstanceBufferElements(), elements);
            r.BeginRender(0, 0);
            r.EndRenderEarly(0);
            r.EndRender();
            r.RemoveInstance(&instance);
        }
    });
}

TEST(ParticleRenderer, TheAdvanceIssueAdvancesAndGathersEveryInstanceOnce)
{
    WithParticleRenderer([](frParticleRenderer& r, fRenderView&, fRenderView&) {
        std::vector<std::unique_ptr<FakeParticleInstance>> instances;
        for (int i = 0; i < 70; ++i)
        {
            instances.push_back(std::make_unique<FakeParticleInstance>(0));
            r.AddInstance(instances.back().get());
        }
        r.SetRenderStep(0.02f, 0.04f);
        ParticleFrame(r);
        ParticleFrame(r);
        for (const auto& i : instances)
        {
            EXPECT_FLOAT_EQ(i->advancedBy, 0.08f);
            EXPECT_EQ(i->gathers.load(), 2u);
        }
        EXPECT_EQ(ParticleJobQueues::Advance().NextBlock(), 0u);  // rewound at the frame end
        for (const auto& i : instances)
            r.RemoveInstance(i.get());
    });
}

TEST(ParticleRenderer, TheFrameStampStepsOncePerResetAndWrapsToOne)
{
    EXPECT_EQ(frParticleRenderer::NextStamp(UINT32_MAX), 1u);
    EXPECT_EQ(frParticleRenderer::NextStamp(7), 8u);
    WithParticleRenderer([](frParticleRenderer& r, fRenderView& view, fRenderView&) {
        FakeParticleInstance instance(5);
        const uint32_t start = r.FrameStamp();
        r.FrameSetup();  // the lists start reset: no reset here
        EXPECT_EQ(r.FrameStamp(), start);
        r.AddToView(&view, &instance);
        r.EndRender();
        EXPECT_EQ(r.FrameStamp(), start + 1);
        EXPECT_EQ(r.FindViewList(&view)->instances.Count(), 0u);
        r.EndRender();  // already reset
        r.FrameSetup();
        EXPECT_EQ(r.FrameStamp(), start + 1);
        r.AddToView(&view, &instance);
        r.FrameSetup();  // a second begin without an end resets the lists itself
        EXPECT_EQ(r.FrameStamp(), start + 2);
        EXPECT_EQ(r.FindViewList(&view)->added, 0u);
        r.EndRender();
    });
}

// Every full instance's step hands its emitters the renderer's global force and a copy of its
// point forces: still particles are pushed along the force, and a cleared force stops pushing.
TEST(ParticleRenderer, FullInstancesTakeTheGlobalForceAndPointForcesEachStep)
{
    WithParticleRenderer([](frParticleRenderer& r, fRenderView&, fRenderView&) {
        LoadedParticleEffect fx;
        ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("wind");
        desc.emitters[0].keys[0].rate = desc.emitters[0].keys[1].rate = 30.0f;
        desc.emitters[0].streams[0].speedCurve = {{0.0f, 0.0f, 0.0f, 0}, {1.0f, 0.0f, 0.0f, 0}};
        LoadParticleImage(fx, ParticleContentWriter::Write(desc));
        ASSERT_TRUE(fx.ok) << fx.error.CStr();
        ParticleEffectInstance instance(&r, &fx.header, nullptr, 0, nullptr);
        instance.StartEmitting();
        r.SetGlobalForce(fVector4(1.0f, 0.0f, 0.0f, 0.0f), 12.0f);
        r.AddPointForce(fVector4(0.0f, -5.0f, 0.0f, 0.0f), 0.5f, 20.0f, 3.0f, 2.0f);
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i)
            {
                instance.Step(1.0f / 30.0f);
                instance.Advance(1.0f / 30.0f);
                instance.GatherAfterAdvance();
            }
        };
        frames(30);
        ParticleEmitterInstance& e = instance.Emitter(0);
        EXPECT_FLOAT_EQ(e.extraForce.f[0], 12.0f);
        ASSERT_EQ(r.PointForceCount(), 1u);
        const EmitterPointForce* copy = e.pointForces.next;
        ASSERT_NE(copy, &e.pointForces);
        EXPECT_EQ(copy->next, &e.pointForces) << "one node copied";
        EXPECT_FLOAT_EQ(copy->strength * copy->strengthScale, 6.0f);
        EXPECT_GT(instance.PositionBounds().maximum.f[0], 2.0f) << "a second of 12 m/s2 along x";
        EXPECT_GT(instance.PositionBounds().maximum.f[1], 0.5f) << "the point force below pushes up";

        r.SetGlobalForce(fVector4(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
        r.ClearPointForces();
        instance.RequestReset();
        frames(20);
        EXPECT_EQ(e.extraForce.f[0], 0.0f);
        EXPECT_EQ(e.pointForces.next, &e.pointForces) << "the copies go with the renderer's list";
        EXPECT_LT(instance.PositionBounds().maximum.f[0], 0.01f) << "still particles stay where they were made";
    });
}

// A box world for the collision step: each query answers the boxes that overlap the asked box,
// and remembers what it was asked.
class BoxWorldPhysics final : public ParticlePhysicsFace
{
public:
    bool CastSphere(const void*, ParticleHit&, const fVector4&, const fVector4&, float, uint32_t) const override { return false; }
    bool TestRay(const void*, const ParticleRay&, uint32_t, ParticleHit&) const override { return false; }
    void WorldBounds(const void* body, ParticleBoundsPair& out) const override { out = *static_cast<const ParticleBoundsPair*>(body); }
    uint32_t QueryBodies(uint64_t source, const ParticleBoundsPair& box, uint32_t filter, const void** out, uint32_t max) const override
    {
        lastSource = source;
        ++queries;
        uint32_t n = 0;
        for (const ParticleBoundsPair& b : boxes)
        {
            bool overlap = true;
            for (int a = 0; a < 3; ++a)
                overlap = overlap && b.minimum.f[a] <= box.maximum.f[a] && box.minimum.f[a] <= b.maximum.f[a];
            if (overlap && n < max)
                out[n++] = &b;
        }
        return n;
    }
    std::vector<ParticleBoundsPair> boxes;
    mutable uint64_t lastSource = 0;
    mutable uint32_t queries = 0;
};

// The collision step asks the renderer's physics face for the bodies near the instance (its
// extent grown by a metre) and runs one job per block against them: drops falling onto a body's
// box die on its top, and without the face, a body source or a filter they fall through.
TEST(ParticleRenderer, TheCollisionStepFindsTheBodiesNearAnInstanceAndItsParticlesStopOnThem)
{
    WithParticleRenderer([](frParticleRenderer& r, fRenderView&, fRenderView&) {
        LoadedParticleEffect fx;
        ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("rain");
        desc.emitters[0].keys[0].rate = desc.emitters[0].keys[1].rate = 60.0f;
        desc.emitters[0].streams[0].speedCurve = {{0.0f, 0.0f, 0.0f, 0}, {1.0f, 0.0f, 0.0f, 0}};
        for (EmitterKeyframe& k : desc.emitters[0].keys)
            k.force[1] = -9.8f;
        desc.types[0].def.lifetimeMin = desc.types[0].def.lifetimeMax = 3.0f;
        desc.types[0].def.collisionMode = 3;
        desc.types[0].def.collidesWithBodies = 1;
        desc.types[0].def.collisionBudget = 1;
        desc.types[0].def.collisionChance = 1.0f;
        desc.types[0].def.dieOnHit = 1;
        LoadParticleImage(fx, ParticleContentWriter::Write(desc));
        ASSERT_TRUE(fx.ok) << fx.error.CStr();
        BoxWorldPhysics physics;
        physics.boxes.push_back({fVector4(-5.0f, -1.0f, -5.0f, 0.0f), fVector4(5.0f, 0.0f, 5.0f, 0.0f)});
        physics.boxes.push_back({fVector4(50.0f, -1.0f, 50.0f, 0.0f), fVector4(60.0f, 0.0f, 60.0f, 0.0f)});  // far away
        struct Case
        {
            const char* what;
            bool face;
            uint64_t source;
            uint32_t filter;
            bool stops;
        } cases[] = {{"a body under the drops", true, 77, ~0u, true},
                     {"no physics face", false, 77, ~0u, false},
                     {"no body source", true, 0, ~0u, false},
                     {"a filter of no bits", true, 77, 0u, false}};
        for (const Case& c : cases)
        {
            r.SetPhysicsFace(c.face ? &physics : nullptr);
            physics.queries = 0;
            ParticleEffectInstance drops(&r, &fx.header, nullptr, 0, nullptr);
            drops.SetPosition(fVector4(0.0f, 2.0f, 0.0f, 0.0f));
            drops.SetCollisionBodySource(c.source);
            drops.SetCollisionFilter(c.filter);
            drops.StartEmitting();
            for (int i = 0; i < 45; ++i)
            {
                r.SetCollisionBudget(0);
                drops.Step(1.0f / 30.0f);
                drops.Advance(1.0f / 30.0f);
                drops.QueueCollisionJobs(1.0f / 30.0f);
                ParticleJobQueues::Collision().Flush();
                ParticleJobQueues::Collision().WaitAll();
                drops.GatherAfterAdvance();
            }
            const float lowest = drops.PositionBounds().minimum.f[1];
            if (c.stops)
            {
                EXPECT_EQ(physics.lastSource, 77u) << c.what;
                EXPECT_EQ(drops.CollisionBodyCount(), 1u) << c.what << ": the far box is not near";
                // The bounds come from the emit pass, before the step's collision: a drop is at most one
                // step's fall (half a metre) past the top when it dies.
                EXPECT_GE(lowest, -0.6f) << c.what;
                EXPECT_GT(drops.CountParticles(0, false), 0u) << c.what;
            }
            else
            {
                EXPECT_EQ(physics.queries, 0u) << c.what;
                EXPECT_EQ(drops.CollisionBodyCount(), 0u) << c.what;
                EXPECT_LT(lowest, -5.0f) << c.what << ": a second and a half of falling";
            }
        }
        r.SetPhysicsFace(nullptr);
        ParticleJobQueues::FinishFrame();
    });
}
} // namespace
