// The particle render side over fake instances made through the instance factory: rows added
// once per handle, removals that keep the moved row's handle on its instance, the frame step,
// placement from changed transforms, the views a visible row joins (a hidden row is stepped, not
// drawn), every 'ppum' kind reaching its operation, and the receiver leaving with the world.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/views/particles/SceneGraphParticleSystem.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
uint32_t g_sideInstancesAlive = 0;

class SideFakeInstance final : public ParticleInstanceInterface
{
public:
    explicit SideFakeInstance(ParticleEffectDef* e) : effect(e) { ++g_sideInstancesAlive; }
    ~SideFakeInstance() override { --g_sideInstancesAlive; }

    void Step(float s) override { steps.push_back(s); }
    void Advance(float) override {}
    void GatherAfterAdvance() override {}
    void QueueGather() override {}
    void QueueCollisionJobs(float) override {}
    void UpdateMaterials() override {}
    uint32_t CountSpriteParticles(uint32_t start, bool) const override { return start + live; }
    void AddToViews(fRenderView* view, uint32_t, uint32_t) override { views.push_back(view); }
    void SetPosition(const fVector4& p) override { position = p; }
    void SetRotation(const fQuaternion& q) override { rotation = q; }
    void RequestReset() override { ops += "reset "; }
    void StartEmitting() override { ops += "start "; }
    void Halt() override { ops += "halt "; }
    void ClearColourOverride() override { ops += "clear "; }
    void SetVelocity(const fVector4& v) override { ops += "velocity " + std::to_string(int(v[2])) + " "; }
    void SetEmitterScale(const fVector4& v) override { ops += "scale " + std::to_string(int(v[0])) + " "; }
    void SetRateMultiplier(float f) override { ops += "rate " + std::to_string(int(f)) + " "; }
    void SetUniformScale(float f) override { ops += "uniform " + std::to_string(int(f)) + " "; }
    void SetVariant(uint32_t i) override { ops += "variant " + std::to_string(i) + " "; }
    void SetVariantByName(const SymbolHandle& n) override { ops += std::string("variantname ") + n.GetText() + " "; }
    void SetTrailEffect(const SymbolHandle& n) override { ops += std::string("trail ") + n.GetText() + " "; }
    void SetDeathEffect(const SymbolHandle& n) override { ops += std::string("death ") + n.GetText() + " "; }
    void SetImpactEffect(const SymbolHandle& n) override { ops += std::string("impact ") + n.GetText() + " "; }
    void SetColourOverride(uint32_t c, uint32_t f) override { ops += "colour " + std::to_string(c) + "/" + std::to_string(f) + " "; }
    void SetViewlessFirstParticle(uint32_t) override {}
    void SetDrawParameters(ParticleDrawParameters* parameters) override { drawParameters = parameters; }
    ParticleDrawParameters* drawParameters = nullptr;
    ParticleStream* Streams() override { return nullptr; }
    const ParticleFrameEntry* TextureFrames() const override { return nullptr; }
    ParticleDrawRecord* DrawRecords() override { return nullptr; }
    uint32_t DrawRecordCount() const override { return 0; }
    float UniformScale() const override { return 1.0f; }
    bool LocalSpace() const override { return false; }
    fQuaternion Rotation() const override { return rotation; }
    const ParticleEffectDef* Effect() const override { return effect; }
    fMaterial* SlotMaterial(uint32_t) const override { return nullptr; }
    fVector4 Position() const override { return fVector4(0, 0, 0, 0); }

    ParticleEffectDef* effect;
    std::vector<float> steps;
    std::vector<fRenderView*> views;
    fVector4 position{0, 0, 0, 0};
    fQuaternion rotation = fQuaternion::Identity();
    std::string ops;
    uint32_t live = 0;
};

ParticleInstanceInterface* MakeSideFake(frParticleRenderer*, ParticleEffectDef* effect, ResourceContext*)
{
    return new SideFakeInstance(effect);
}

// Loaded effects as far as the factory looks: contents and a known simple answer.
struct SideEffects
{
    uint8_t contents[8] = {};
    ParticleEffectDef simple{}, full{}, refused{};
    ParticleInstanceFactory saved = ParticleInstanceFactory::Get();

    SideEffects()
    {
        for (ParticleEffectDef* e : {&simple, &full})
        {
            e->contents = contents;
            e->simple.simpleKnown = 1;
        }
        simple.simple.simpleCache = 1;
        ParticleInstanceFactory::Get() = {&MakeSideFake, &MakeSideFake};
    }
    ~SideEffects() { ParticleInstanceFactory::Get() = saved; }
};

SideFakeInstance* Fake(SceneGraphParticleSystem& side, uint32_t handle)
{
    return static_cast<SideFakeInstance*>(side.InstanceOf(handle));
}

TEST(SceneGraphParticleSystem, RowsAreAddedOncePerHandleAndAMovedRowKeepsItsInstance)
{
    SideEffects fx;
    {
        SceneGraphParticleSystem side(nullptr);
        const uint32_t handles[] = {10, 11, 12, 13, 10};
        ParticleEffectDef* const effects[] = {&fx.simple, &fx.full, &fx.refused, &fx.full, &fx.full};
        side.AddParticles(handles, effects, nullptr, 5);
        EXPECT_EQ(side.RowCount(), 3u);  // the refused effect makes none; the second add keeps the first
        EXPECT_EQ(Fake(side, 10)->effect, &fx.simple);
        EXPECT_EQ(Fake(side, 10)->drawParameters, &side) << "model particles draw through the render side";
        EXPECT_EQ(side.InstanceOf(12), nullptr);
        SideFakeInstance* last = Fake(side, 13);
        const uint32_t gone[] = {10, 99};
        side.RemoveParticles(gone, 2);
        EXPECT_EQ(side.RowCount(), 2u);
        EXPECT_EQ(g_sideInstancesAlive, 2u);
        EXPECT_EQ(side.InstanceOf(10), nullptr);
        EXPECT_EQ(Fake(side, 13), last);  // moved into the hole, found through its handle
        EXPECT_EQ(Fake(side, 11)->effect, &fx.full);
    }
    EXPECT_EQ(g_sideInstancesAlive, 0u);
}

TEST(SceneGraphParticleSystem, RowsAreSteppedPlacedAndHandedToTheirViews)
{
    SideEffects fx;
    SceneGraphParticleSystem side(nullptr);
    const uint32_t handles[] = {0, 1, 2};
    ParticleEffectDef* const effects[] = {&fx.full, &fx.full, &fx.full};
    side.AddParticles(handles, effects, nullptr, 3);
    SceneGraphBackend backend;
    side.AttachRenderer(backend);
    side.OnFrameSetUp(0.02, 0.5, backend);
    for (uint32_t h : handles)
        EXPECT_EQ(Fake(side, h)->steps, std::vector<float>{0.01f});

    // Backend rows 5, 3, 4: visible and moved, visible and hidden, visible.
    const int32_t handleToRow[] = {5, 3, 4};
    fTransformQ transforms[6]{};
    transforms[5].orientation = fQuaternion(0, 1, 0, 0);
    transforms[5].position = fVector3(7, 8, 9, 0);
    transforms[4].position = fVector3(1, 1, 1, 0);
    uint8_t flags[6] = {};
    flags[5] = kRenderFlag_Visible | kRenderFlag_TransformChanged;
    flags[3] = kRenderFlag_Visible | kRenderFlag_Hidden;
    flags[4] = kRenderFlag_Visible;
    side.OnTransforms(handleToRow, transforms, flags);
    EXPECT_EQ(Fake(side, 0)->position[1], 8.0f);
    EXPECT_EQ(Fake(side, 0)->rotation[1], 1.0f);
    EXPECT_EQ(Fake(side, 2)->position[1], 0.0f);  // not moved this step

    auto* a = reinterpret_cast<fRenderView*>(uintptr_t(0x1000));
    auto* b = reinterpret_cast<fRenderView*>(uintptr_t(0x2000));
    SceneViewInfo views[4]{};
    views[0].renderView = a;
    views[1].renderView = b;
    views[1].flags = 0x08;  // takes no particles
    views[2].renderView = b;
    views[2].settingsFlags = 0x20;  // takes no scene draws
    views[3].renderView = b;
    side.OnViews(views, 4);
    EXPECT_EQ(Fake(side, 0)->views, (std::vector<fRenderView*>{a, b}));
    EXPECT_TRUE(Fake(side, 1)->views.empty()) << "a hidden row is stepped, not drawn";
    EXPECT_EQ(Fake(side, 2)->views.size(), 2u);
    EXPECT_EQ(side.RowsInViews(), 2u);
    side.DetachRenderer(backend);
    EXPECT_EQ(side.RowCount(), 0u);
}

// A row's mean live count weighs each step's count by the step's scaled time over windows of the
// render side's time: the steps so far until a window is whole, then the last whole window's,
// kept until the next is whole; a paused step (scale 0) counts for nothing, and a row moved into a
// removed row's hole keeps its own window.
TEST(SceneGraphParticleSystem, TheMeanLiveCountIsTheStepWeightedCountOfTheLastWholeWindow)
{
    SideEffects fx;
    SceneGraphParticleSystem side(nullptr);
    const uint32_t handles[] = {0, 1};
    ParticleEffectDef* const effects[] = {&fx.full, &fx.full};
    side.AddParticles(handles, effects, nullptr, 2);
    SceneGraphBackend backend;
    side.AttachRenderer(backend);
    auto mean = [&](uint32_t handle) {
        fArray<SceneGraphParticleSystem::RowReport> rows;
        side.CopyRowReports(rows);
        for (const auto& r : rows)
            if (r.live == Fake(side, handle)->live)
                return r.meanLive;
        return -2.0f;
    };
    Fake(side, 0)->live = 30;
    Fake(side, 1)->live = 1000;
    side.OnFrameSetUp(1.0, 1.0, backend);
    EXPECT_FLOAT_EQ(mean(0), 30.0f) << "the first step alone";
    // Counts 30 for 1 s, then 90 for 3 s (six 1 s steps at scale 0.5) and a paused step: the
    // window so far is (30 + 3 * 90) / 4.
    Fake(side, 0)->live = 90;
    for (int i = 0; i < 6; ++i)
        side.OnFrameSetUp(1.0, 0.5, backend);
    side.OnFrameSetUp(1.0, 0.0, backend);
    EXPECT_FLOAT_EQ(mean(0), 75.0f);
    // 6 s more at 10 make the window whole at 10 s: (30 + 270 + 60) / 10 = 36, kept while the next
    // window fills with other counts.
    Fake(side, 0)->live = 10;
    for (int i = 0; i < 6; ++i)
        side.OnFrameSetUp(1.0, 1.0, backend);
    EXPECT_FLOAT_EQ(mean(0), 36.0f);
    Fake(side, 0)->live = 500;
    for (int i = 0; i < 9; ++i)
        side.OnFrameSetUp(1.0, 1.0, backend);
    EXPECT_FLOAT_EQ(mean(0), 36.0f);
    side.OnFrameSetUp(1.0, 1.0, backend);
    EXPECT_FLOAT_EQ(mean(0), 500.0f);
    // Row 0 removed: row 1 moves into its hole with its own window (1000 throughout).
    const uint32_t gone[] = {0};
    side.RemoveParticles(gone, 1);
    EXPECT_FLOAT_EQ(mean(1), 1000.0f);
    side.DetachRenderer(backend);
}

TEST(SceneGraphParticleSystem, EveryParameterKindReachesItsOperationAndTheReceiverLeavesWithTheWorld)
{
    SymbolTable::CreateGlobal();
    SideEffects fx;
    SceneGraphTestWorld world;
    SceneGraphParticleSystem side(nullptr);
    const uint32_t handle = 4;
    ParticleEffectDef* const effect = &fx.full;
    side.AddParticles(&handle, &effect, nullptr, 1);
    const MessageTypeInfo* type = world.messaging.FindType(ParticleParameterUpdate::kCode);
    ASSERT_NE(type, nullptr);
    side.RegisterMessageReceivers(&world.messaging);
    EXPECT_EQ(world.messaging.GetQueue(type->typeIndex).ReceiverCount(Messaging::ReceiverKind::Render), 1u);

    const SymbolHandle names[4] = {SymbolHandle("Blue"), SymbolHandle("Trail"), SymbolHandle("Death"), SymbolHandle("Impact")};
    for (uint32_t kind = 0; kind <= 16; ++kind)
        for (uint32_t target : {handle, 77u})
        {
            ParticleParameterUpdate m(*type);
            m.handle = target;
            m.kind = kind;
            const float values[3] = {float(kind), 2.0f, float(kind) + 1.0f};
            std::memcpy(m.payload, values, sizeof values);
            if (kind == 10 || kind == 15)
            {
                const uint32_t words[2] = {kind * 10, 3};
                std::memcpy(m.payload, words, sizeof words);
            }
            if (kind >= 11 && kind <= 14)
                ::new (static_cast<void*>(m.payload)) SymbolHandle(names[kind - 11]);  // the message's reference
            side.ApplyParameterUpdate(m);
        }
    EXPECT_EQ(Fake(side, handle)->ops,
              "reset start halt halt start clear velocity 7 scale 7 rate 8 uniform 9 variant 100 variantname Blue trail Trail "
              "death Death impact Impact colour 150/3 ");
    side.UnregisterMessageReceivers();
    EXPECT_EQ(world.messaging.GetQueue(type->typeIndex).ReceiverCount(Messaging::ReceiverKind::Render), 0u);
    EXPECT_FALSE(side.ReceiverRegistered());
}
} // namespace
