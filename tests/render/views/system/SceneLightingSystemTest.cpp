// The world's lights: local light records with their spot factors, the three-place directional
// list, shadow-casting lights as view bindings that never outlive their light, transforms and
// the environment-map scales.
#include "render/views/system/SceneLightingSystem.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/material/fRenderLighting.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
// Keeps no pointer to the records, just how often it was called and the size of the last array.
// Tests compare the call count before and after an operation to tell whether that operation
// notified.
class LightingTestArrayListener final : public LocalLightArrayListener
{
public:
    void OnLocalLights(const LocalLightRecord*, uint32_t count) override
    {
        ++calls;
        last = count;
    }
    int calls = 0;
    uint32_t last = 0;
};

// Makes no views, so the tests over this factory see shadow bindings in the view system's own list
// and not in a view.
class LightingTestViewFactory final : public SceneViewFactory
{
public:
    SceneView* CreateView(uint32_t, const SceneViewCameraRecord&) override { return nullptr; }
};

// The listener is declared last, so by member order it would be destroyed before the lighting that
// was given its address. TearDown avoids this by resetting the lighting while the other members
// still live.
class SceneLighting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The symbol table comes first and goes last, so it spans the life of both systems. The
        // views must exist before the lighting, whose Init takes their raw pointer.
        SymbolTable::CreateGlobal();
        views = std::make_unique<SceneGraphViewSystem>(&factory);
        views->Init(nullptr, nullptr, nullptr, nullptr);
        lighting = std::make_unique<SceneLightingSystem>();
        lighting->Init(nullptr, &renderSystem, views.get());
        lighting->AddLightArrayListener(&listener);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the lighting was given the raw pointer of the views, so it must
        // go while they still exist.
        lighting.reset();
        views.reset();
        SymbolTable::ReleaseGlobal();
    }
    void AddDirectional(uint32_t handle, int32_t shadowKind)
    {
        const float white[3] = {1, 1, 1};
        lighting->AddDirectionalLight(handle, white, shadowKind);
    }
    void AddLocal(uint32_t handle, uint32_t kind, float radius = 2.0f, float angle = 1.0f)
    {
        // The radius travels twice, as the fourth colour component and as its own argument.
        const float colour[4] = {0.5f, 0.25f, 1.0f, radius};
        lighting->AddLocalLight(handle, kind, colour, radius, angle);
    }

    RenderSystem renderSystem;
    LightingTestViewFactory factory;
    std::unique_ptr<SceneGraphViewSystem> views;
    std::unique_ptr<SceneLightingSystem> lighting;
    LightingTestArrayListener listener;
};
}  // namespace

// The offsets are fixed because the records are read by position. For example, the direction
// starts at 16 and takes three floats, so the radius must follow at 28; a field inserted or
// reordered would move those behind it.
TEST(LocalLightRecordLayout, FieldsSitWhereTheLightListReadsThem)
{
    EXPECT_EQ(offsetof(LocalLightRecord, kind), 12u);
    EXPECT_EQ(offsetof(LocalLightRecord, direction), 16u);
    EXPECT_EQ(offsetof(LocalLightRecord, radius), 28u);
    EXPECT_EQ(offsetof(LocalLightRecord, colour), 32u);
    EXPECT_EQ(offsetof(LocalLightRecord, inverseRadiusSquared), 44u);
    EXPECT_EQ(offsetof(LocalLightRecord, spotScale), 48u);
    EXPECT_EQ(offsetof(LocalLightRecord, spotBias), 52u);
}

TEST_F(SceneLighting, LocalLightsCarryTheirSpotFactors)
{
    struct Case
    {
        uint32_t kind;
        float angle;
        bool spot;
    };
    // Adding 128 to a kind marks the light as switched off: 130 is a spot (2) that is off and 129
    // a point light (1) that is off. The spot factors must depend on the kind without that bit.
    const Case cases[] = {{1, 1.0f, false}, {2, 1.0f, true}, {130, 2.0f, true}, {129, 2.0f, false}};
    uint32_t handle = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        AddLocal(handle, c.kind, 4.0f, c.angle);
        const LocalLightRecord* r = lighting->FindLocalLight(handle++);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->radius, 4.0f);
        EXPECT_FLOAT_EQ(r->inverseRadiusSquared, 1.0f / 16.0f);
        EXPECT_EQ(r->colour[1], 0.25f);
        // The spot angle is the full cone, so half of it gives the edge cosine d. Scale and bias
        // map a cosine x to (x - d) / (1 - d), which is 0 at the edge and 1 on the axis. For angle
        // 1, d is about 0.878, the scale about 8.17 and the bias about -7.17. A point light's 0
        // and 1 give a constant 1.
        const float d = std::cos(c.angle / 2.0f);
        EXPECT_FLOAT_EQ(r->spotScale, c.spot ? 1.0f / (1.0f - d) : 0.0f);
        EXPECT_FLOAT_EQ(r->spotBias, c.spot ? -(1.0f / (1.0f - d)) * d : 1.0f);
    }
    // Each add notifies at once and passes the whole array, so the fourth call reports four
    // lights.
    EXPECT_EQ(listener.calls, 4);
    EXPECT_EQ(listener.last, 4u);

    // A spot added switched off keeps its factors when switched on.
    const LocalLightRecord before = *lighting->FindLocalLight(12);
    lighting->SetLocalLightOn(12, true);
    EXPECT_EQ(lighting->FindLocalLight(12)->kind, 2u);
    EXPECT_EQ(lighting->FindLocalLight(12)->spotScale, before.spotScale);
    lighting->SetLocalLightOn(12, false);
    EXPECT_EQ(lighting->FindLocalLight(12)->kind, 130u);

    // Made a point light it loses them, and a spot angle then changes nothing.
    lighting->SetLocalLightKind(12, 1);
    EXPECT_EQ(lighting->FindLocalLight(12)->kind, 129u);
    lighting->SetSpotAngle(12, 0.5f);
    EXPECT_EQ(lighting->FindLocalLight(12)->spotScale, 0.0f);
    EXPECT_EQ(lighting->FindLocalLight(12)->spotBias, 1.0f);
    // 1 / (0.5 * 0.5) is exactly 4 in floating point, so the comparison can be exact.
    lighting->SetLocalLightRadius(12, 0.5f);
    EXPECT_EQ(lighting->FindLocalLight(12)->inverseRadiusSquared, 4.0f);
    EXPECT_EQ(listener.calls, 4);  // setters wait for the next transforms

    // Removal moves the last record into the hole.
    const uint32_t gone[] = {10, 999};
    lighting->RemoveLights(gone, 2);
    EXPECT_EQ(lighting->LocalLightCount(), 3u);
    EXPECT_EQ(lighting->FindLocalLight(10), nullptr);
    // The slots held 10, 11, 12, 13. Light 13 moves from the end to slot 0, and its handle must
    // then find it there. Lights 12 and 13 both have kind 129 by now, so it is the address check
    // on the next line that tells them apart.
    EXPECT_EQ(lighting->LocalLights()[0].kind, 129u);
    EXPECT_EQ(lighting->FindLocalLight(13), &lighting->LocalLights()[0]);
    EXPECT_EQ(listener.calls, 5);
}

TEST_F(SceneLighting, DirectionalListHoldsThreeLights)
{
    AddDirectional(1, 0);
    AddDirectional(2, 0);
    AddDirectional(3, 0);
    AddDirectional(4, 1);  // no place: ignored, not bound
    EXPECT_EQ(lighting->DirectionalLightCount(), 3u);
    EXPECT_EQ(lighting->FindDirectionalLight(4), nullptr);
    EXPECT_EQ(views->Bindings().Count(), 0u);
    const uint32_t four = 4;
    lighting->RemoveLights(&four, 1);  // finds nothing
    EXPECT_EQ(lighting->DirectionalLightCount(), 3u);

    // The pointer is kept across the removal on purpose: the list may reorder its places, but a
    // light that stays must keep its address, because bindings refer to it by pointer.
    fRenderDirectionalLight* third = lighting->FindDirectionalLight(3);
    const uint32_t first = 1;
    lighting->RemoveLights(&first, 1);
    ASSERT_EQ(lighting->DirectionalLightCount(), 2u);
    // The last light fills the freed place, so light 3 goes from place 2 to place 0 while light 2
    // stays at place 1. Closing the gap by shifting would have put light 2 first.
    EXPECT_EQ(lighting->DirectionalLight(0), third);
    EXPECT_EQ(lighting->FindDirectionalLight(3), third);

    const float red[3] = {1, 0, 0};
    lighting->SetDirectionalColour(3, red);
    EXPECT_EQ(third->colour[1], 0.0f);
    // The caller gives three components; the fourth must read 1 afterwards.
    EXPECT_EQ(third->colour[3], 1.0f);
    AddDirectional(5, 0);  // a place is free again
    EXPECT_EQ(lighting->DirectionalLightCount(), 3u);
}

TEST_F(SceneLighting, ShadowCastersBecomeViewBindings)
{
    // With shadow quality 0 a light that asks for shadows is still added but gets no binding.
    renderSystem.QualitySettings().shadowQuality = 0;
    AddDirectional(1, 1);
    EXPECT_EQ(views->Bindings().Count(), 0u);

    renderSystem.QualitySettings().shadowQuality = 2;
    AddDirectional(2, 1);
    // The count is 1 and not 2: raising the quality does not bind light 1 afterwards, since the
    // quality counted when that light was added.
    ASSERT_EQ(views->Bindings().Count(), 1u);
    EXPECT_EQ(views->Bindings()[0].light, lighting->FindDirectionalLight(2));
    EXPECT_EQ(views->Bindings()[0].shadowKind, 1u);

    // A new shadow kind replaces the light's binding instead of adding a second one, and setting
    // the same kind again leaves one binding. Kind 0 removes it, and a later non-zero kind binds
    // the light anew.
    lighting->SetShadowKind(2, 2);
    ASSERT_EQ(views->Bindings().Count(), 1u);
    EXPECT_EQ(views->Bindings()[0].shadowKind, 2u);
    lighting->SetShadowKind(2, 2);
    EXPECT_EQ(views->Bindings().Count(), 1u);
    lighting->SetShadowKind(2, 0);
    EXPECT_EQ(views->Bindings().Count(), 0u);
    lighting->SetShadowKind(2, 1);
    EXPECT_EQ(views->Bindings().Count(), 1u);
}

TEST_F(SceneLighting, ABindingNeverOutlivesItsLight)
{
    struct Case
    {
        uint32_t qualityAtBind, qualityAtUnbind;
        bool byRemoval;  // else by shutdown
    };
    // The quality changes between binding and unbinding. In the {1, 0} rows a binding exists and
    // must go although shadows are now off; in the {0, 1} rows there is none, and unbinding must
    // cope with that although shadows are now on.
    const Case cases[] = {{1, 0, true}, {1, 0, false}, {0, 1, true}, {0, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.qualityAtBind << " then " << c.qualityAtUnbind << (c.byRemoval ? " removal" : " shutdown"));
        // Rebuilds both systems by hand so that a case starts without lights or bindings. The
        // render system is a fixture member and is not rebuilt, so its quality carries over and
        // has to be set before the light is added.
        TearDown();
        SetUp();
        renderSystem.QualitySettings().shadowQuality = c.qualityAtBind;
        AddDirectional(7, 1);
        EXPECT_EQ(views->Bindings().Count(), c.qualityAtBind ? 1u : 0u);
        renderSystem.QualitySettings().shadowQuality = c.qualityAtUnbind;
        if (c.byRemoval)
        {
            const uint32_t h = 7;
            lighting->RemoveLights(&h, 1);
        }
        else
            lighting->Shutdown();
        EXPECT_EQ(views->Bindings().Count(), 0u);
    }
    renderSystem.QualitySettings().shadowQuality = 1;
}

TEST_F(SceneLighting, TransformsTurnLightsAndMoveLocalOnes)
{
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    table.Attach(&world.messaging, &world.transforms);
    backend.AttachToWorld(&world.messaging, &table, nullptr);
    backend.Start();
    // Each entity needs a transform and a table row before the backend applies the lifetime data.
    // The lights below use handles 0 and 1 to match the two rows.
    for (EntityID e = 1; e <= 2; ++e)
    {
        world.AddTransform(e);
        const auto r = table.AddEntity(e, world.transforms.GetTransformIndex(e));
        table.PendingChangeList().AddRecord(r.handle, 0, 0, r.isNew);
    }
    backend.ApplyLifetimeDataAndUpdateMessages();
    // The fixture's lighting was set up without a backend, so it is replaced by one that has it.
    // The listener must be registered again, but its counters run on, hence the starting value
    // taken in calls.
    lighting.reset();
    lighting = std::make_unique<SceneLightingSystem>();
    lighting->Init(&backend, &renderSystem, views.get());
    lighting->AddLightArrayListener(&listener);
    AddDirectional(0, 0);
    AddLocal(1, 2);
    const int calls = listener.calls;

    // A quarter turn about x: the third axis becomes (0, -1, 0).
    const float s = std::sqrt(0.5f);
    // Indexed by light handle, and gives the row to read in the transforms and flags.
    int32_t handleToRow[2] = {0, 1};
    fTransformQ transforms[2];
    // The components are x, y, z, w, with s the sine and cosine of 45 degrees. The third axis has
    // y = -2 * x * w = -1 and z = 1 - 2 * x * x = 0, which is the direction expected of the
    // directional light.
    transforms[0].orientation = fQuaternion(s, 0.0f, 0.0f, s);
    transforms[0].position = fVector3(0.0f, 0.0f, 0.0f);
    transforms[1].orientation = fQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    transforms[1].position = fVector3(3.0f, 4.0f, 5.0f);
    uint8_t flags[2] = {0x40, 0x40};
    lighting->OnTransforms(handleToRow, transforms, flags);
    const float* d = lighting->FindDirectionalLight(0)->direction;
    EXPECT_NEAR(d[0], 0.0f, 1e-6f);
    EXPECT_NEAR(d[1], -1.0f, 1e-6f);
    EXPECT_NEAR(d[2], 0.0f, 1e-6f);
    const LocalLightRecord* l = lighting->FindLocalLight(1);
    EXPECT_EQ(l->position[0], 3.0f);
    EXPECT_EQ(l->position[2], 5.0f);
    EXPECT_NEAR(l->direction[2], 1.0f, 1e-6f);
    EXPECT_EQ(listener.calls, calls + 1);

    // Unchanged rows keep their values; listeners still hear the array.
    transforms[1].position = fVector3(9.0f, 9.0f, 9.0f);
    // With this flag the row does not count as changed, unlike 0x40 above, so the new position 9
    // must be left unread and 3 must stay.
    flags[1] = 0x01;
    lighting->OnTransforms(handleToRow, transforms, flags);
    EXPECT_EQ(lighting->FindLocalLight(1)->position[0], 3.0f);
    EXPECT_EQ(listener.calls, calls + 2);
    // The backend, table and world are locals and end before TearDown runs, so the lighting that
    // was given the backend has to go here.
    lighting.reset();
}

TEST_F(SceneLighting, EnvmapsParametersSetTheScales)
{
    // A value outside a group is ignored even when its name matches, and a group without children
    // changes nothing, so the defaults 1.5 and 1.0 remain.
    fRenderParameterFloat notTable("Envmaps.Scale", 3.0f, 0.0f, 10.0f, false);
    lighting->ApplyParameter(notTable);
    fRenderParameterGroup empty("");
    lighting->ApplyParameter(empty);
    EXPECT_EQ(lighting->EnvmapDiffuseScale(), 1.5f);
    EXPECT_EQ(lighting->SpeedTreeEnvmapDiffuseScale(), 1.0f);

    fRenderParameterGroup root("");
    auto* envmaps = new fRenderParameterGroup("Envmaps");
    envmaps->AddChild(new fRenderParameterFloat("Envmaps.Scale", 2.5f, 0.0f, 10.0f, false));
    root.AddChild(envmaps);
    lighting->ApplyParameter(root);
    EXPECT_EQ(lighting->EnvmapDiffuseScale(), 2.5f);
    // The group named just one of the two scales, and the other keeps its value.
    EXPECT_EQ(lighting->SpeedTreeEnvmapDiffuseScale(), 1.0f);
}

TEST_F(SceneLighting, TheLightListHoldsTheRecordsOfTheLastChange)
{
    const ForwardPlusLightList* list = lighting->LightList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0u);
    AddLocal(1, 1, 4.0f);
    AddLocal(2, 2, 2.0f, 1.0f);
    AddLocal(3, 130, 1.0f, 0.5f);
    ASSERT_EQ(list->Count(), 3u);
    // The records are plain data, so the list must match the lighting's array byte for byte and in
    // the same order.
    EXPECT_EQ(std::memcmp(list->Lights(), lighting->LocalLights(), 3 * sizeof(LocalLightRecord)), 0);
    EXPECT_EQ(list->Lights()[1].kind, 2u);
    EXPECT_FLOAT_EQ(list->Lights()[1].spotScale, 1.0f / (1.0f - std::cos(0.5f)));
    EXPECT_EQ(list->Lights()[0].inverseRadiusSquared, 1.0f / 16.0f);

    // Setters wait for the next transforms; a removal is heard at once.
    const uint64_t updates = list->Updates();
    lighting->SetLocalLightRadius(2, 0.5f);
    lighting->SetLocalLightOn(3, true);
    EXPECT_EQ(list->Updates(), updates);
    EXPECT_EQ(list->Lights()[1].radius, 2.0f);
    // Null arrays bring no transforms, yet the call still passes on what the setters left waiting:
    // light 2's radius goes from 2 to 0.5 and light 3's kind from 130 to 2.
    lighting->OnTransforms(nullptr, nullptr, nullptr);
    EXPECT_EQ(list->Lights()[1].radius, 0.5f);
    EXPECT_EQ(list->Lights()[2].kind, 2u);
    const uint32_t first = 1;
    lighting->RemoveLights(&first, 1);
    ASSERT_EQ(list->Count(), 2u);
    EXPECT_EQ(list->Lights()[0].kind, 2u) << "the last record took the removed one's place";

    // Leaving, the lighting gives its listeners the empty array, then drops the list.
    lighting->Shutdown();
    EXPECT_EQ(listener.last, 0u);
    EXPECT_EQ(lighting->LightList(), nullptr);
}
