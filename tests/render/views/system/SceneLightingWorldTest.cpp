// A world's lighting as the worlds make it, over a render system: its environment maps and
// binders, its atmospherics and sky occlusion nodes hung in the render system's node list while
// enabled, the "Atmospherics" parameters, the terrain's occlusion messages, and the shadow
// bindings it gives the world's camera views, which never outlive their light.
#include "render/views/system/SceneLightingSystem.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/OcclusionMessage.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/system/MainView.h"
#include "render/views/system/RenderWideNodes.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/views/SceneGraphTestWorld.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// The child list is a ring with the parent's head as its end marker, so the walk stops on coming
// back to the head, and an empty list gives false at once. Children are compared by address.
bool LightingWorldHasChild(const fRenderNode& parent, const fRenderNode* child)
{
    for (const fRenderNodeEntry* e = parent.Children().head.next; e != &parent.Children().head; e = e->next)
        if (e->node == child)
            return true;
    return false;
}

// The tests reach the lighting and the views through plain pointers and do not use them once they
// have reset the backend.
class SceneLightingWorld : public RenderComponentWorldFixture
{
protected:
    void SetUp() override
    {
        RenderComponentWorldFixture::SetUp();
        backend->Start();
        backend->Activate();
    }
    // The lighting complexity decides whether shadow-casting lights are bound to the view: 0 binds
    // none. The result is null if the view made is not a MainView, so callers check it first.
    MainView* AddCameraView(uint32_t handle, int32_t complexity)
    {
        CameraRenderPayload payload;
        payload.viewFlag = 1;
        payload.SetCameraViewOptions();
        payload.lightingComplexity = complexity;
        return dynamic_cast<MainView*>(views->CreateView(handle, payload));
    }
    void AddDirectional(uint32_t handle, int32_t shadowKind)
    {
        const float colour[3] = {1.0f, 0.9f, 0.8f};
        lighting->AddDirectionalLight(handle, colour, shadowKind);
    }
    static bool Binds(const MainView* view, const fRenderDirectionalLight* light)
    {
        // Looks for the light by address, so it is true just for that very object and not for a
        // light with equal values.
        const auto& lights = view->BoundLights();
        return std::find(lights.begin(), lights.end(), light) != lights.end();
    }
};
}  // namespace

TEST_F(SceneLightingWorld, HangsItsNodesWhileEnabledAndOwnsTheEnvironmentMaps)
{
    fRenderNode* root = lighting->RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(lighting->Enabled()) << "the render system's nodes existed when the world activated";
    EXPECT_TRUE(LightingWorldHasChild(*renderSystem->RootGroup(), root));
    const auto* atmospherics = dynamic_cast<const RecordingEffectNode*>(lighting->AtmosphericsNode());
    const auto* sky = dynamic_cast<const RecordingEffectNode*>(lighting->SkyOcclusionNode());
    ASSERT_NE(atmospherics, nullptr);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(atmospherics->Kind(), RenderEffectNodeKind::kAtmospherics);
    EXPECT_EQ(sky->Kind(), RenderEffectNodeKind::kSkyOcclusion);
    EXPECT_TRUE(LightingWorldHasChild(*root, atmospherics));
    EXPECT_TRUE(LightingWorldHasChild(*root, sky));
    EXPECT_TRUE(lighting->ReadyForParameters());
    EXPECT_EQ(lighting->SkyResources(), renderSystem->CubeMapPassNode());

    // Both maps must pass the same checks. A width of 16 with 4 mips gives levels of 16, 8, 4 and
    // 2. The flags are masked because other bits may be set beside the one asked for.
    for (f3dTexture* map : {lighting->DiffuseEnvironmentMap(), lighting->SpecularEnvironmentMap()})
    {
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Format(), 38u);
        EXPECT_EQ(map->Width(), 16u);
        EXPECT_EQ(map->MipCount(), 4u);
        EXPECT_EQ(map->Flags() & 128u, 128u);
    }
    EXPECT_NE(lighting->DiffuseEnvironmentMap(), lighting->SpecularEnvironmentMap());
    fShaderParameterBinder* binders[SceneLightingSystem::kViewBinders] = {};
    // The order is part of the contract: the two scales, the two textures, then the local lights.
    // The loop and the checks after it rely on those indices.
    ASSERT_EQ(lighting->ViewBinders(binders), 5u);
    const char* const names[4] = {"c_envmapDiffuseScale", "c_speedTreeEnvmapDiffuseScale", "c_envmapDiffuseTexture",
                                  "c_envmapSpecularTexture"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[i])->Name(), names[i]);
    EXPECT_NE(dynamic_cast<SceneLocalLightBinder*>(binders[4]), nullptr) << "the local lights last";
    EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[4])->Name(), "gNumLocalLights");
    EXPECT_EQ(lighting->DiffuseMapBinder()->texture->Texture(), lighting->DiffuseEnvironmentMap());

    // A copy is changed, so the render system's own settings stay as they are and the value 6 can
    // reach the node just through ApplyQualitySettings. The node receives it as a float, its
    // single parameter.
    RenderQualitySettings quality = renderSystem->QualitySettings();
    quality.backgroundAtmospherics = 6;
    lighting->ApplyQualitySettings(quality);
    ASSERT_EQ(atmospherics->Parameters().Count(), 1u);
    EXPECT_EQ(atmospherics->Parameters()[0], 6.0f);

    // Deactivating unhooks the root node but does not destroy it: the same pointer is looked for,
    // and found, after the second Activate.
    backend->Deactivate();
    EXPECT_FALSE(lighting->Enabled());
    EXPECT_FALSE(LightingWorldHasChild(*renderSystem->RootGroup(), root));
    backend->Activate();
    EXPECT_TRUE(LightingWorldHasChild(*renderSystem->RootGroup(), root));
}

TEST_F(SceneLightingWorld, AtmosphericsAndEnvmapsParametersReachTheirOwners)
{
    // One tree carries both groups. Each is picked out by name and goes to its own target: the
    // atmospherics values are kept as parameters, while the environment scale becomes a number in
    // the lighting.
    fRenderParameterGroup values("");
    auto* atmospherics = new fRenderParameterGroup("Atmospherics");
    atmospherics->AddChild(new fRenderParameterFloat("Atmospherics.Density", 0.25f, 0.0f, 1.0f, true));
    values.AddChild(atmospherics);
    auto* envmaps = new fRenderParameterGroup("Envmaps");
    envmaps->AddChild(new fRenderParameterFloat("Envmaps.SpeedTreeScale", 0.5f, 0.0f, 4.0f, false));
    values.AddChild(envmaps);
    lighting->ApplyParameter(values);
    const fRenderParameterGroup* applied = lighting->AtmosphericsParameters();
    ASSERT_NE(applied, nullptr);
    const SymbolHandle density("Atmospherics.Density"), height("Atmospherics.Height");
    const auto* d = dynamic_cast<const fRenderParameterFloat*>(applied->FindChild(density));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetValue(), 0.25f);
    EXPECT_EQ(lighting->SpeedTreeEnvmapDiffuseScale(), 0.5f);
    // The group names just the SpeedTree scale, so this one keeps its default.
    EXPECT_EQ(lighting->EnvmapDiffuseScale(), 1.5f);

    // A later entry changes what it names and keeps the rest.
    fRenderParameterGroup later("");
    auto* second = new fRenderParameterGroup("Atmospherics");
    second->AddChild(new fRenderParameterFloat("Atmospherics.Height", 40.0f, 0.0f, 100.0f, true));
    later.AddChild(second);
    lighting->ApplyParameter(later);
    // Read through the pointer fetched before the second call: the kept group is merged into, not
    // replaced. Replacing it would lose the density 0.25, which the later entry does not mention.
    EXPECT_EQ(dynamic_cast<const fRenderParameterFloat*>(applied->FindChild(density))->GetValue(), 0.25f);
    const auto* h = dynamic_cast<const fRenderParameterFloat*>(lighting->AtmosphericsParameters()->FindChild(height));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetValue(), 40.0f);
}

// Without a sky-occlusion node of its own (the recording stand-in) the world keeps no tile: the
// messages' references were the last.
TEST_F(SceneLightingWorld, OcclusionTilesWithoutASkyOcclusionNodeGoBackToTheirPools)
{
    OcclusionTilePool tiles;
    auto* update = world.messaging.Create<OcclusionMessage>(int32_t(OcclusionMessage::kTileUpdates));
    ASSERT_NE(update, nullptr);
    // Each tile taken counts as outstanding until its last reference goes. Posting just queues the
    // message, so the count is still 3 afterwards and falls to 0 when the message is delivered.
    for (int i = 0; i < 3; ++i)
        update->tiles.PushBack(tiles.Take(i, 0));
    world.messaging.Post(update);
    EXPECT_EQ(tiles.Outstanding(), 3);
    world.Deliver(OcclusionMessage::kCode);
    EXPECT_EQ(tiles.Outstanding(), 0);
}

// The shadow quality read again at unbinding would leave the view holding a destroyed light:
// under AddressSanitizer any later use of it fails.
TEST_F(SceneLightingWorld, BoundLightsFollowTheViewsComplexityAndNeverOutliveTheirLight)
{
    MainView* lit = AddCameraView(1, 1);
    MainView* dark = AddCameraView(2, 0);
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(dark, nullptr);
    // Has to be set before the lights are added, because the quality at that moment decides
    // whether a caster is bound.
    renderSystem->QualitySettings().shadowQuality = 1;
    AddDirectional(10, 1);
    AddDirectional(11, 0);
    fRenderDirectionalLight* caster = lighting->FindDirectionalLight(10);
    ASSERT_NE(caster, nullptr);
    EXPECT_TRUE(Binds(lit, caster));
    // Light 11 has shadow kind 0, so it is not bound even to a view whose complexity allows it.
    EXPECT_FALSE(Binds(lit, lighting->FindDirectionalLight(11)));
    EXPECT_TRUE(dark->BoundLights().IsEmpty());
    // A change of complexity takes effect on lights that already exist: going from 0 to 2 binds
    // the caster to the dark view, and going from 1 to 0 takes it from the lit one.
    views->SetLightingComplexity(dark, 2);
    EXPECT_TRUE(Binds(dark, caster));
    views->SetLightingComplexity(lit, 0);
    EXPECT_TRUE(lit->BoundLights().IsEmpty());

    // Lowered while the dark view still holds the caster, so the removal has to undo the binding
    // that was made and not ask the quality again. The caster pointer is not read after the
    // removal.
    renderSystem->QualitySettings().shadowQuality = 0;
    const uint32_t gone = 10;
    lighting->RemoveLights(&gone, 1);
    EXPECT_TRUE(dark->BoundLights().IsEmpty());
    EXPECT_TRUE(views->Bindings().IsEmpty());

    // A light still bound when the world's render side goes is unbound before the views go.
    renderSystem->QualitySettings().shadowQuality = 1;
    AddDirectional(12, 2);
    EXPECT_TRUE(Binds(dark, lighting->FindDirectionalLight(12)));
    renderSystem->QualitySettings().shadowQuality = 0;
    backend.reset();
}

namespace
{
uint32_t LightingWorldBinderItems(fRenderPass* pass)
{
    // Numbering runs first so that the count reflects the list as it is now, after bindings have
    // joined or left it.
    pass->Number();
    return pass->NumberedItems();
}
}  // namespace

TEST_F(SceneLightingWorld, LightBindingsSitAtTheirPassListsAndLeaveWithTheLighting)
{
    fRenderPassTable* passes = renderSystem->Pipeline()->GetPassTable();
    // The main pass comes from its own member, the other five by their built-in index. Each is
    // expected to hold one binding per lighting system.
    fRenderPass* lists[6] = {passes->mainPass,
                             passes->BuiltInPass(fRenderPassTable::kDepthPass),
                             passes->BuiltInPass(fRenderPassTable::kDepthNormalPass),
                             passes->BuiltInPass(fRenderPassTable::kShadowPass),
                             passes->BuiltInPass(fRenderPassTable::kReflectiveShadowPass),
                             passes->BuiltInPass(fRenderPassTable::kHighlightPass)};
    fRenderLightingState* table = lighting->LightBindings();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(renderSystem->LightBindings(), table);
    EXPECT_EQ(lighting->MainListIndex(), passes->mainPass->Id());
    for (fRenderPass* pass : lists)
    {
        ASSERT_NE(pass, nullptr);
        SCOPED_TRACE(pass->Id());
        // The table is indexed by pass id, and the entry must be a lighting binder for that same
        // pass.
        auto* binding = dynamic_cast<fRenderLightingBinder*>(table->Get(pass->Id()));
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->Pass(), pass);
        EXPECT_EQ(LightingWorldBinderItems(pass), 1u) << "the binding is linked into its pass list";
    }
    // The main light set carries the zeroed extra record.
    fRenderLightingState* main = lighting->MainLightSet();
    ASSERT_NE(main, nullptr);
    // The unchecked cast is sound because the main pass is the first entry of the lists, where the
    // loop has already asserted the binder's type.
    EXPECT_EQ(main, static_cast<fRenderLightingBinder*>(table->Get(lighting->MainListIndex()))->State());
    ASSERT_NE(lighting->MainLightSetExtra(), nullptr);
    EXPECT_EQ(main->extra, lighting->MainLightSetExtra());
    // The OR of the two values is zero just when both are zero.
    EXPECT_EQ(lighting->MainLightSetExtra()->values[0] | lighting->MainLightSetExtra()->values[1], 0u);

    // A second world's lighting over the same render system becomes the table the scene is
    // drawn with; each binding it puts in place of one of its own table's is released there.
    auto second = std::make_unique<SceneLightingSystem>();
    second->Init(nullptr, renderSystem.get(), views);
    EXPECT_EQ(renderSystem->LightBindings(), second->LightBindings());
    EXPECT_NE(second->LightBindings(), table);
    // Two systems now share the passes, so each list holds two bindings, one from each. The first
    // table must stay intact although the render system no longer points to it.
    for (fRenderPass* pass : lists)
        EXPECT_EQ(LightingWorldBinderItems(pass), 2u);

    // The first world leaving keeps the second's table; the second leaving leaves none.
    backend.reset();
    EXPECT_EQ(renderSystem->LightBindings(), second->LightBindings());
    for (fRenderPass* pass : lists)
        EXPECT_EQ(LightingWorldBinderItems(pass), 1u);
    second.reset();
    EXPECT_EQ(renderSystem->LightBindings(), nullptr);
    for (fRenderPass* pass : lists)
        EXPECT_EQ(LightingWorldBinderItems(pass), 0u) << "every binding was released and left its pass list";
}

TEST_F(SceneLightingWorld, TheLightQueryAnswersFromTheMainLightSet)
{
    // Runs from no light to one more than there is room for. Handles differ between rounds, for
    // example 201 and 202 for n = 2 and 401 to 404 for n = 4, so a light left over from an earlier
    // round could not pass for a new one.
    for (uint32_t n = 0; n <= 4; ++n)
    {
        SCOPED_TRACE(n);
        const uint32_t kept = std::min(n, 3u);
        for (uint32_t h = 1; h <= n; ++h)
            AddDirectional(100 * n + h, 0);
        const SceneLightQuery& query = *lighting;
        const fRenderLightingState* main = lighting->MainLightSet();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(query.DirectionalLightCount(), kept);
        EXPECT_EQ(main->directionalCount, kept);
        for (uint32_t i = 0; i < kept; ++i)
        {
            EXPECT_EQ(query.DirectionalLight(i), lighting->FindDirectionalLight(100 * n + i + 1));
            // The query and the main light set must give the same light objects in the same
            // places, in the order they were added.
            EXPECT_EQ(main->directional[i], query.DirectionalLight(i));
        }
        // The index just past the last light gives null, also when the set is full and that index
        // equals the capacity of 3.
        EXPECT_EQ(query.DirectionalLight(kept), nullptr);
        EXPECT_EQ(lighting->FindDirectionalLight(100 * n + 4), nullptr) << "a fourth light is ignored";
        // Capacities tell the room and do not change with n. The spot and point counts stay 0
        // because this test adds directional lights alone.
        EXPECT_EQ(query.DirectionalLightCapacity(), 3u);
        EXPECT_EQ(query.SpotLightCapacity(), 4u);
        EXPECT_EQ(query.PointLightCapacity(), 4u);
        EXPECT_EQ(query.SpotLightCount(), 0u);
        EXPECT_EQ(query.PointLightCount(), 0u);
        EXPECT_EQ(query.SpotLight(0), nullptr);
        EXPECT_EQ(query.PointLight(0), nullptr);
        EXPECT_EQ(query.Environment(), lighting->LightBindings());
        uint32_t handles[4] = {};
        for (uint32_t h = 0; h < n; ++h)
            handles[h] = 100 * n + h + 1;
        // For n = 0 this is a call with a count of zero, and for n = 4 the batch includes handle
        // 404, which was never placed. Both must leave an empty set for the next round.
        lighting->RemoveLights(handles, n);
        EXPECT_EQ(query.DirectionalLightCount(), 0u);
    }

    // The atmospherics nodes of the world and of its views ask this query; the views' post
    // chains shade with it, and their forward-plus nodes read the light list.
    EXPECT_EQ(static_cast<const RecordingEffectNode*>(lighting->AtmosphericsNode())->lightQuery, lighting);
    CameraRenderPayload payload;
    payload.viewFlag = 1;
    payload.SetCameraViewOptions();
    payload.viewOption = 1;
    auto* view = dynamic_cast<MainView*>(views->CreateView(5, payload));
    ASSERT_NE(view, nullptr);
    for (MainViewNodeKind kind : {MainViewNodeKind::kAtmosphericsLookup, MainViewNodeKind::kAtmosphericsView,
                                  MainViewNodeKind::kVolumeAtmospherics})
    {
        const auto* node = dynamic_cast<const RecordingEffectNode*>(view->Node(kind));
        ASSERT_NE(node, nullptr) << int(kind);
        EXPECT_EQ(node->lightQuery, lighting);
    }
    const auto* forwardPlus = dynamic_cast<const RecordingEffectNode*>(view->Node(MainViewNodeKind::kForwardPlusLights));
    ASSERT_NE(forwardPlus, nullptr);
    EXPECT_EQ(forwardPlus->lightList, lighting->LightList());
    EXPECT_EQ(view->PostChain().LightQuery(), lighting);
    EXPECT_EQ(view->PostChain().AtmosphericsNode(), lighting->AtmosphericsNode());
}

namespace
{
// Reports its destruction through a flag owned by the test, which must therefore outlive it. It is
// built without a pass and binds nothing, so it adds no item to the main pass list.
class LightingWorldCountingBinder final : public fRenderPassBinder
{
public:
    explicit LightingWorldCountingBinder(bool* destroyed) : fRenderPassBinder(nullptr), m_destroyed(destroyed) {}
    ~LightingWorldCountingBinder() override { *m_destroyed = true; }
    void Bind(fRenderContext*) override {}

private:
    bool* m_destroyed;
};
}  // namespace

TEST_F(SceneLightingWorld, ABindingPutInPlaceOfTheMainOneReleasesIt)
{
    fRenderPass* main = renderSystem->Pipeline()->GetPassTable()->mainPass;
    // Placed before the swap, so that the checks below can show this light disappearing together
    // with the main light set.
    AddDirectional(1, 0);
    ASSERT_EQ(lighting->DirectionalLightCount(), 1u);
    bool destroyed = false;
    auto* other = new LightingWorldCountingBinder(&destroyed);
    lighting->LightBindings()->Set(lighting->MainListIndex(), other);
    // The test gives up the reference it got from creating the binder. The one taken by the table
    // keeps it alive, which is why the flag is still false further down.
    other->Release();
    EXPECT_EQ(LightingWorldBinderItems(main), 0u) << "the replaced binding was released and left its pass list";
    // Without its main light set the lighting answers no lights and places none.
    EXPECT_EQ(lighting->MainLightSet(), nullptr);
    EXPECT_EQ(lighting->DirectionalLightCount(), 0u);
    EXPECT_EQ(lighting->DirectionalLight(0), nullptr);
    AddDirectional(2, 0);
    EXPECT_EQ(lighting->FindDirectionalLight(2), nullptr);
    const uint32_t first = 1;
    // Removing a light whose set has gone must be harmless, and the handle still finds nothing.
    lighting->RemoveLights(&first, 1);
    EXPECT_EQ(lighting->FindDirectionalLight(1), nullptr);
    EXPECT_FALSE(destroyed);
    // Ends the lighting and its table while the flag is still in scope, since the binder's
    // destructor writes to it.
    backend.reset();
    EXPECT_TRUE(destroyed) << "the table released what it held";
}
