// A main view's shadow bindings: the technique table, one directional shadow per bound light with
// its state in the light's table, the shadow collection and its pre-pass reference while any
// light is bound, the light propagation volume and its binder on the four scene passes while a
// technique-1 light is bound, the shadow settings and the deferred shadow texture; and the frame
// graph's shader binders on the nodes that read them, the world lighting's environment binders
// among them.
#include "render/views/system/MainView.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/views/system/ViewCompositeNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/views/system/MainViewTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The child list is circular with its head as sentinel, so the walk ends on returning to the head,
// and an empty list gives an empty vector. The order is kept because the tests check nodes by
// position.
std::vector<const fRenderNode*> ShadowTestChildren(const fRenderNode* node)
{
    std::vector<const fRenderNode*> out;
    for (const fRenderNodeEntry* e = node->Children().head.next; e != &node->Children().head; e = e->next)
        out.push_back(e->node);
    return out;
}

// The names of a node's shader binders, in order.
std::vector<std::string> BinderNames(const fRenderTargetNode* node)
{
    std::vector<std::string> out;
    for (fShaderParameterBinder* b : node->shaderBinders)
    {
        // A binder without the named base is listed as "?", so it still takes its place and an
        // exact comparison of names fails instead of passing over it.
        const auto* named = dynamic_cast<const fParameterBinderBase*>(b);
        out.push_back(named ? named->Name() : "?");
    }
    return out;
}

// Compares addresses only and does not dereference the binder, so it can also be asked about one
// that has already been destroyed.
bool PassHolds(const fRenderPassNode* pass, const fShaderParameterBinder* binder)
{
    const auto& b = pass->shaderBinders;
    return std::find(b.begin(), b.end(), binder) != b.end();
}

// A volume node that records what the view hands it; its binder is a plain one.
struct VolumeNodeFactory;
// Serves both as a node in the view's tree and as the control through which the view configures
// the volume. What must outlive the node is reported to the factory, since the view destroys it
// during the test.
class RecordingVolumeNode final : public fRenderNode, public LightPropagationVolumeControl
{
public:
    explicit RecordingVolumeNode(VolumeNodeFactory* factory) : m_factory(factory) {}
    ~RecordingVolumeNode() override;
    // Keeps the last cascade's end distance, or 0 when no settings are given, so a non-zero
    // distance also proves that settings arrived. The fallback texture is not recorded.
    void SetVolume(const LightPropagationVolumeSettings* settings, fRenderViewContext* set,
                   const LightPropagationVolumeParameters* globals, f3dTexture*) override
    {
        endDistance = settings ? settings->cascadeEndDistances[3] : 0.0f;
        cameraSet = set;
        parameters = globals;
    }
    void AddSourceLight(fRenderDirectionalLight* light) override { sources.push_back(light); }
    void RemoveSourceLight(fRenderDirectionalLight* light) override
    {
        // Takes out all entries for the light, and does nothing when it is not listed.
        sources.erase(std::remove(sources.begin(), sources.end(), light), sources.end());
    }
    void SetAtmosphericsTable(fRenderNode*) override {}
    // The binder is a member, so the pointer is valid only as long as the node. The cast is needed
    // because the method is const but hands out a mutable binder.
    fShaderParameterBinder* Binder() const override { return const_cast<fFloatParameterBinder*>(&m_binder); }
    void OnAttached() override { ++attached; }

    std::vector<fRenderDirectionalLight*> sources;
    const LightPropagationVolumeParameters* parameters = nullptr;
    fRenderViewContext* cameraSet = nullptr;
    float endDistance = 0.0f;
    int attached = 0;

private:
    // Not owned, and written to by the destructor, so the factory has to outlive the node.
    VolumeNodeFactory* m_factory;
    fFloatParameterBinder m_binder{"gLightPropagationVolumeIntensityScale", 3.0f};
};

// Replaces only the light propagation volume; other kinds go to the base factory. The node in
// `made` is not owned here, and the pointer is null whenever the latest node is gone.
struct VolumeNodeFactory final : RenderEffectNodeFactory
{
    fRenderNode* Create(RenderEffectNodeKind kind, const fArray<float>& parameters) override
    {
        if (kind != RenderEffectNodeKind::kLightPropagationVolume)
            return RenderEffectNodeFactory::Create(kind, parameters);
        made = new RecordingVolumeNode(this);
        return made;
    }
    RecordingVolumeNode* made = nullptr;
    int destroyed = 0;
    std::vector<fRenderDirectionalLight*> sourcesAtEnd;
};

// Copies the sources before they vanish with the node, so a test can tell whether the view took
// its lights out first, and clears `made` so that it does not dangle.
RecordingVolumeNode::~RecordingVolumeNode()
{
    m_factory->sourcesAtEnd = sources;
    ++m_factory->destroyed;
    m_factory->made = nullptr;
}

class MainViewShadows : public MainViewTestFixture
{
protected:
    void SetUp() override
    {
        MainViewTestFixture::SetUp();
        context.renderSystem = &renderSystem;
    }
    // The view has to go here and not with the members: the lights are declared after it and would
    // be destroyed first, yet a view that goes with a light still bound writes to that light's
    // shadow table. It also has to go before the base fixture is torn down.
    void TearDown() override
    {
        view.reset();
        MainViewTestFixture::TearDown();
    }
    // The complexity is set after construction but before any light is bound, because the
    // technique of a binding depends on it. When a view already exists, it is destroyed only after
    // the new one has been built.
    MainView& MakeView(int32_t complexity, bool grid = true)
    {
        CameraRenderPayload p;
        p.viewFlag = 1;
        p.SetCameraViewOptions();
        p.useGrid = grid ? 1 : 0;
        view = std::make_unique<MainView>(context, p, nullptr, nullptr);
        view->lightingComplexity = complexity;
        return *view;
    }
    // The view's index into each light's shadow table. It comes from the live view, so a test that
    // checks the entry after the view has gone must read it beforehand.
    int32_t Slot() const { return view->MainRenderView()->Context()->BitIndex(); }

    RenderSystem renderSystem;
    std::unique_ptr<MainView> view;
    fRenderDirectionalLight a, b;
};
}  // namespace

// Technique 1 needs complexity 2, kind 2 and the volumes setting together; changing any one of
// them gives 0.
TEST_F(MainViewShadows, TheTechniqueFollowsComplexityKindAndTheVolumesSetting)
{
    struct Case
    {
        int32_t complexity;
        uint32_t kind;
        bool lpv;
        uint32_t technique;
    };
    const Case cases[] = {{1, 1, true, 0}, {1, 2, true, 0}, {2, 1, true, 0}, {2, 2, true, 1}, {2, 2, false, 0},
                          // Outside the table: technique 0.
                          {3, 2, true, 0}, {2, 3, true, 0}, {0, 2, true, 0}};
    MakeView(1);
    for (const Case& c : cases)
    {
        // One view serves all the cases, so both the setting and the complexity must be read at
        // each call and not kept from construction.
        renderSystem.QualitySettings().lightPropagationVolumes = c.lpv;
        view->lightingComplexity = c.complexity;
        EXPECT_EQ(view->ShadowTechnique(c.kind), c.technique) << c.complexity << " " << c.kind << " " << c.lpv;
    }
}

TEST_F(MainViewShadows, ATechniqueOneLightMakesTheVolumeAndItsBinderOnEveryScenePass)
{
    VolumeNodeFactory factory;
    context.effects = &factory;
    renderSystem.QualitySettings().lightPropagationVolumes = true;
    MakeView(2);
    view->AddBinding(&a, 1);  // technique 0: no volume
    EXPECT_EQ(view->LpvNode(), nullptr);
    EXPECT_EQ(view->LpvUsers(), 0);
    // With complexity 2, kind 2 selects technique 1 where kind 1 gave 0 for the first light, so
    // this binding is the one that creates the volume.
    view->AddBinding(&b, 2);
    ASSERT_NE(view->LpvNode(), nullptr);
    ASSERT_NE(view->LpvBinder(), nullptr);
    ASSERT_NE(factory.made, nullptr);
    // Counts technique-1 lights only: two lights are bound, but one uses the volume.
    EXPECT_EQ(view->LpvUsers(), 1);
    EXPECT_EQ(view->LpvLights().Count(), 1u);
    EXPECT_EQ(factory.made->sources, std::vector<fRenderDirectionalLight*>{&b});
    EXPECT_EQ(factory.made->parameters, renderSystem.LpvParameters()) << "clearing writes the start-up state";
    EXPECT_EQ(factory.made->cameraSet, view->MainRenderView()->Context());
    EXPECT_EQ(factory.made->endDistance, 432.0f);
    EXPECT_EQ(factory.made->attached, 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(PassHolds(view->ScenePass(i), view->LpvBinder())) << i;
    // Root: shadow container, the volume right after it, the pre-pass view, the rest.
    const auto root = ShadowTestChildren(view->RootNode());
    ASSERT_GE(root.size(), 3u);
    EXPECT_EQ(root[0], view->ShadowContainer());
    EXPECT_EQ(root[1], view->LpvNode());
    EXPECT_EQ(root[2], view->PrePassView());
    // Shadows keep the order of binding, so index 1 is the second light's.
    const auto* shadow = dynamic_cast<const RecordingEffectNode*>(view->Shadows()[1]->node.get());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->Kind(), RenderEffectNodeKind::kDirectionalShadow);
    EXPECT_EQ(view->Shadows()[1]->technique, 1u);

    // Kept because the view's own pointer is null after the removal; from then on it serves only
    // as an address to search for.
    const fShaderParameterBinder* binder = view->LpvBinder();
    // The first light stays bound, so the shadow container remains first under the root and the
    // pre-pass view moves up from index 2 to 1 once the volume is gone.
    view->RemoveBinding(&b);
    EXPECT_EQ(view->LpvNode(), nullptr);
    EXPECT_EQ(view->LpvBinder(), nullptr);
    EXPECT_EQ(view->LpvUsers(), 0);
    EXPECT_EQ(factory.destroyed, 1);
    EXPECT_TRUE(factory.sourcesAtEnd.empty()) << "the light leaves the node before the volume goes";
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(PassHolds(view->ScenePass(i), binder)) << i;
        EXPECT_TRUE(view->ScenePass(i)->shaderBinders.IsEmpty()) << i;
    }
    EXPECT_EQ(ShadowTestChildren(view->RootNode())[1], view->PrePassView());
    // The factory is local to this test and the volume node's destructor writes to it, so the view
    // is destroyed now and not left to TearDown.
    view.reset();
    context.effects = nullptr;
}

// Runs once with a grid, where the view has a pre-pass of its own, and once without, where the
// pre-pass exists only for the bound lights.
TEST_F(MainViewShadows, TheCollectionLivesWhileAnyLightIsBoundAndHoldsAPrePass)
{
    for (bool grid : {true, false})
    {
        SCOPED_TRACE(grid ? "with the grid's pre-pass" : "without a pre-pass of its own");
        MakeView(1, grid);
        // Taken as a baseline because the count before binding may differ between the two runs.
        // The collection adds a single reference however many lights are bound: still one more
        // with two lights, and with one left.
        const int32_t users = view->PrePassUsers();
        const int32_t slot = Slot();
        ASSERT_GE(slot, 0);
        view->RemoveBinding(&a);  // not bound: nothing
        EXPECT_EQ(view->ShadowContainer(), nullptr);

        view->AddBinding(&a, 1);
        view->AddBinding(&b, 2);
        EXPECT_EQ(view->PrePassUsers(), users + 1);
        ASSERT_NE(view->PrePassView(), nullptr);
        ASSERT_NE(view->ShadowCollectionNode(), nullptr);
        EXPECT_EQ(ShadowTestChildren(view->RootNode())[0], view->ShadowContainer());
        // The collection is appended after the other setup nodes, while the shadow container is
        // placed first under the root.
        EXPECT_EQ(ShadowTestChildren(view->SetupNodes()).back(), view->ShadowCollectionNode());
        EXPECT_EQ(ShadowTestChildren(view->ShadowContainer()).size(), 2u);
        EXPECT_EQ(view->BoundLights().Count(), 2u);
        ASSERT_EQ(view->Shadows().Count(), 2u);
        // The light's table holds a plain pointer to state owned by the view's shadow entry, so it
        // must be cleared before that entry goes.
        EXPECT_EQ(a.shadows[slot], view->Shadows()[0]->state.get());
        EXPECT_EQ(b.shadows[slot], view->Shadows()[1]->state.get());
        EXPECT_EQ(view->Shadows()[0]->collection, view->ShadowCollectionNode());

        view->RemoveBinding(&a);
        EXPECT_NE(view->ShadowCollectionNode(), nullptr);
        EXPECT_EQ(view->PrePassUsers(), users + 1);
        EXPECT_EQ(a.shadows[slot], nullptr);
        EXPECT_EQ(view->BoundLights().Count(), 1u);
        EXPECT_EQ(ShadowTestChildren(view->ShadowContainer()).size(), 1u);

        view->RemoveBinding(&b);
        EXPECT_EQ(view->ShadowCollectionNode(), nullptr);
        EXPECT_EQ(view->ShadowContainer(), nullptr);
        EXPECT_EQ(view->PrePassUsers(), users);
        // Without a grid the last light's reference was the only one, so the pre-pass view goes
        // with it; with a grid it stays.
        EXPECT_EQ(view->PrePassView() != nullptr, grid);
        EXPECT_EQ(b.shadows[slot], nullptr);

        // A view that goes with a light still bound clears the light's entry.
        view->AddBinding(&a, 1);
        view.reset();
        EXPECT_EQ(a.shadows[slot], nullptr);
    }
}

// The texture can come about in two ways: building the frame graph makes it for a light that is
// already bound, and binding the first light to an active view makes it on the spot. Both are
// taken here in turn.
TEST_F(MainViewShadows, BindingWhileActiveMakesTheShadowTextureAtTheViewsSize)
{
    MakeView(1);
    view->AddBinding(&a, 1);
    EXPECT_EQ(view->ShadowTexture(), nullptr) << "not active: the frame graph makes it";
    view->BuildFrameGraph(320, 200);
    view->active = 1;
    ASSERT_NE(view->ShadowTexture(), nullptr);
    view->RemoveBinding(&a);
    // Removing the last light drops the texture even though the frame graph is still built.
    EXPECT_EQ(view->ShadowTexture(), nullptr);

    view->AddBinding(&b, 1);
    f3dTexture* texture = view->ShadowTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 320u);
    EXPECT_EQ(texture->Height(), 200u);
    EXPECT_EQ(texture->Format(), 35u);
    const auto* collection = dynamic_cast<const RecordingEffectNode*>(view->ShadowCollectionNode());
    ASSERT_NE(collection, nullptr);
    ASSERT_NE(collection->inputs.colour, nullptr);
    // The collection must draw into the very texture that the view exposes, not into another of
    // the same size.
    EXPECT_EQ(collection->inputs.colour->Texture(), texture);
    EXPECT_NE(collection->inputs.depth, nullptr);

    view->Resize(640, 360);
    // Fetched again because resizing may replace the texture; the earlier pointer is not used past
    // this point.
    ASSERT_NE(view->ShadowTexture(), nullptr);
    EXPECT_EQ(view->ShadowTexture()->Width(), 640u);
    EXPECT_EQ(view->ShadowTexture()->Height(), 360u);
    // The light is still bound, so the collection node survives the release and can be inspected
    // below; only its inputs and the texture go.
    view->ReleaseFrameGraph();
    view->active = 0;
    EXPECT_EQ(view->ShadowTexture(), nullptr);
    EXPECT_EQ(collection->inputs.depth, nullptr);
}

TEST_F(MainViewShadows, ShadowSettingsReachEveryShadowAndTheNextOne)
{
    MakeView(1);
    view->AddBinding(&a, 1);
    DirectionalShadowSettings settings;
    settings.resolution = 2048;
    settings.quality = 5;
    settings.distances[7] = 99.0f;
    // Has to reach the shadow that exists and also be remembered by the view, since the second
    // light is bound afterwards and must start with the same settings.
    view->SetDirectionalShadowSettings(settings);
    EXPECT_EQ(view->Shadows()[0]->settings, settings);
    view->AddBinding(&b, 1);
    EXPECT_EQ(view->Shadows()[1]->settings, settings);
    const auto* node = dynamic_cast<const RecordingEffectNode*>(view->Shadows()[1]->node.get());
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Parameters().Count(), 3u);
    // The node receives its parameters as floats, with the resolution third, so 2048 is compared
    // as 2048.0.
    EXPECT_EQ(node->Parameters()[2], 2048.0f);
    RenderQualitySettings quality;
    quality.shadows.resolution = 512;
    // The quality settings take the same path: the resolution must change both in a shadow that
    // exists and in the settings kept for later ones.
    view->ApplyQualitySettings(quality);
    EXPECT_EQ(view->Shadows()[0]->settings.resolution, 512u);
    EXPECT_EQ(view->ShadowSettings().resolution, 512u);
}

TEST_F(MainViewShadows, TheFrameGraphsShaderBindersReachTheNodesThatReadThem)
{
    // The backend and its lighting are placed in the context before the view is made, so the frame
    // graph can add the environment binders. Being local, the backend must also outlive the view,
    // which is why the test resets the view itself at the end.
    SceneGraphBackend backend;
    auto* lighting = new SceneLightingSystem();
    backend.SetSubSystem(SceneGraphBackend::kLighting, lighting);
    lighting->Init(&backend, nullptr);
    context.backend = &backend;
    MakeView(1);
    EXPECT_EQ(view->ShaderBinder(MainView::kSceneColourBinder), nullptr) << "no frame graph yet";
    view->BuildFrameGraph(320, 200);
    view->active = 1;

    using Names = std::vector<std::string>;
    // The comparison is exact, so a binder that is missing, added or moved fails it.
    EXPECT_EQ(BinderNames(view->MainRenderView()),
              (Names{"gScreenSpaceReflectionEnabled", "gScreenSpaceReflectionTexture", "gDeferredShadowAndSSAOTexture",
                     "g_packedUIColours", "g_linearWhite", "c_envmapDiffuseScale", "c_speedTreeEnvmapDiffuseScale",
                     "c_envmapDiffuseTexture", "c_envmapSpecularTexture", "gNumLocalLights"}));
    // The first scene pass gets none of these binders; the scene's colour and depth are bound from
    // the second pass on.
    EXPECT_TRUE(view->ScenePass(0)->shaderBinders.IsEmpty());
    const Names scene{"gSceneColourTexture", "gSceneTexturesAvailable", "gSceneDepthTexture", "gSceneDepthTextureAvailable"};
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(BinderNames(view->ScenePass(i)), scene) << i;
    ASSERT_NE(view->HighlightView(), nullptr);
    EXPECT_EQ(BinderNames(view->HighlightView()), (Names{"gSceneDepthTexture", "gSceneDepthTextureAvailable"}));

    // The later passes read the refraction copy and the linear depth at the view's size.
    const auto* colour = static_cast<const fTextureParameterBinder*>(view->ShaderBinder(MainView::kSceneColourBinder));
    // The static cast is not checked at run time: it relies on each slot holding the binder type
    // that belongs to its constant.
    const auto* depth = static_cast<const fTextureParameterBinder*>(view->ShaderBinder(MainView::kSceneDepthBinder));
    ASSERT_TRUE(colour->texture && colour->texture->Texture());
    ASSERT_TRUE(depth->texture && depth->texture->Texture());
    EXPECT_EQ(colour->texture->Texture()->Width(), 320u);
    EXPECT_EQ(depth->texture->Texture()->Format(), 16u) << "R32f linear depth";
    const auto* reflection = static_cast<const fBoolParameterBinder*>(view->ShaderBinder(MainView::kReflectionEnabledBinder));
    EXPECT_EQ(reflection->value, 0u) << "the camera view has no reflection";

    // Set after the frame graph was built, so the existing binder has to pick up the new colours
    // without a rebuild.
    view->SetUIColour(0xFF204080u, 1);
    const auto* packed = static_cast<const fInt4ParameterBinder*>(view->ShaderBinder(MainView::kPackedUIColoursBinder));
    EXPECT_EQ(packed->value.x, view->PackedUIColours()[0]);
    EXPECT_EQ(packed->value.z, view->PackedUIColours()[2]);
    // Guards the two comparisons above, which would also hold if the view and the binder were both
    // still zero.
    EXPECT_NE(packed->value.x, 0u);

    // A bound light's deferred shadow texture is what "gDeferredShadowAndSSAOTexture" reads.
    view->AddBinding(&a, 1);
    // The binder was made before any light was bound, so binding must put the new texture behind
    // the target it already refers to.
    const auto* shadow = static_cast<const fTextureParameterBinder*>(view->ShaderBinder(MainView::kDeferredShadowBinder));
    EXPECT_EQ(shadow->texture->Texture(), view->ShadowTexture());
    view->RemoveBinding(&a);

    // Must undo the whole set-up: the nodes outlive the frame graph, and a binder left in their
    // lists would point to something the view no longer holds.
    view->ReleaseFrameGraph();
    view->active = 0;
    EXPECT_TRUE(view->MainRenderView()->shaderBinders.IsEmpty());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(view->ScenePass(i)->shaderBinders.IsEmpty()) << i;
    EXPECT_TRUE(view->HighlightView()->shaderBinders.IsEmpty());
    for (uint32_t slot = 0; slot < MainView::kShaderBinderCount; ++slot)
        EXPECT_EQ(view->ShaderBinder(slot), nullptr) << slot;
    view.reset();
    backend.SetSubSystem(SceneGraphBackend::kLighting, nullptr);
}
