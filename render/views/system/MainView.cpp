// A camera's main view. Construction builds the node graph the payload asks for, in the order
// the frame runs it; the frame graph declares the view's named targets in its own pool and points
// the render views and scene passes at them. Owners destroy nodes in the reverse of creation.
#include "render/views/system/MainView.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterObject.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dTexture.h"
#include "render/views/GridMessage.h"
#include "render/views/system/fRenderGrid.h"
#include "render/views/settings/DisplaySettings.h"
#include "render/views/settings/RenderQualitySettings.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/views/system/ViewCompositeNode.h"
#include "render/views/system/ViewResourceContextPackages.h"
#include "render/views/system/WaterSurfaceDrawNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Graphics format indices of the named targets.
constexpr uint32_t kMainViewFormatR8G8B8A8 = 35;
constexpr uint32_t kMainViewFormatD24S8 = 87;
constexpr uint32_t kMainViewFormatR32F = 16;
constexpr uint32_t kMainViewFormatR32G32F = 11;
constexpr uint32_t kMainViewFormatR11G11B10F = 21;
// Target flags: 1 depth-stencil, 2 render target, 128 unordered access.
constexpr uint32_t kMainViewDepthStencil = 1;
constexpr uint32_t kMainViewRenderTarget = 2;
constexpr uint32_t kMainViewUnordered = 128;
// Node flags of a render view: 4 a view of the main view, 2 a pre-pass, 8 reduced.
constexpr uint32_t kMainViewNodeFlag = 4;
constexpr uint32_t kMainViewPrePassFlag = 2;
constexpr uint32_t kMainViewReducedFlag = 8;

// A render view whose owner may add node flags.
class MainViewRenderView final : public fRenderView
{
public:
    using fRenderView::fRenderView;
    void AddNodeFlags(uint32_t f) { flags |= f; }
};

// Only the alpha of the float colour is set here, so the other float channels keep the record's
// defaults. Depth clears to 1, the far end of the range, and stencil to 0.
fRenderClearRecord MainViewClear(uint32_t mask, uint32_t packed, float alpha)
{
    fRenderClearRecord c;
    c.flags = mask;
    c.colour = packed;
    c.colourFloat[3] = alpha;
    c.depth = 1.0f;
    c.stencil = 0;
    c.useFloatColour = true;
    return c;
}

// Replaces the node's clears instead of adding to them, so SetMainClear can be called again each
// time the pre-pass comes or goes. A record with an empty mask leaves the node with no clear at
// all.
void MainViewSetClear(fRenderTargetNode& node, const fRenderClearRecord& clear)
{
    node.clearCount = 0;
    if (clear.flags != 0)
        node.AddClear(clear);
}

// A null result means the view that would use the pass is not made: the constructor then skips the
// highlight view and CreatePrePassView returns early.
fRenderPass* MainViewBuiltInPass(fRenderPipeline* pipeline, fRenderPassTable::BuiltIn which)
{
    return pipeline ? pipeline->GetPassTable()->BuiltInPass(which) : nullptr;
}

uint32_t MainViewRendererCount(fRenderPipeline* pipeline) { return pipeline ? pipeline->Settings().rendererCapacity : 0; }

fArray<float> MainViewParameters(std::initializer_list<float> values)
{
    fArray<float> out;
    for (float v : values)
        out.PushBack(v);
    return out;
}

// The hierarchical depth target of a W x H view: half size rounded up to a multiple of 2^m with
// m mips, m = min(floor(log2 hw), floor(log2 hh)) + 1 capped at 6.
void MainViewHizSize(uint32_t w, uint32_t h, uint32_t* outW, uint32_t* outH, uint32_t* mips)
{
    // A 1920 x 1080 view gives halves of 960 x 540. Both have a floor log2 of 9, so m is 10,
    // capped to 6, and s is 64: the target is 960 x 576 with 6 mips. A 100 x 40 view gives 50 x
    // 20, m = 5, s = 32, so 64 x 32 with 5 mips. The rounding makes each mip exactly half of the
    // one above it. Sides below 4 count as a half of 1, so a size of 0 still gives a 2 x 2 target
    // with one mip.
    const uint32_t hw = w < 4 ? 1 : w / 2, hh = h < 4 ? 1 : h / 2;
    auto floorLog2 = [](uint32_t v) {
        uint32_t l = 0;
        while (v > 1)
            v >>= 1, ++l;
        return l;
    };
    const uint32_t m = std::min(std::min(floorLog2(hw), floorLog2(hh)) + 1, 6u);
    const uint32_t s = 1u << m;
    *outW = (hw + s - 1) / s * s;
    *outH = (hh + s - 1) / s * s;
    *mips = m;
}

// Null when the context has no backend or its lighting subsystem is of another type. Callers must
// test the result, because a view can run without lighting.
SceneLightingSystem* MainViewLighting(const MainViewContext& context)
{
    return context.backend ? dynamic_cast<SceneLightingSystem*>(context.backend->GetSubSystem(SceneGraphBackend::kLighting))
                           : nullptr;
}
}  // namespace

// The target slots index this array as well as m_targetNames, m_textures, m_binders and m_held, so
// an entry moves only together with its slot constant.
const char* const MainView::kTargetNames[kTargetCount] = {
    "ViewColour",      "ViewNormal", "ViewDepth",         "MainViewNodeRefractionDistortion", "MainViewNodeDepth",
    "MainView_LinearDepth", "MainView_HizLinearDepth", "MainViewNodeNormal", "Reflection", "Highlight_Mask",
};

// The pipeline and its main pass must exist, which MainViewFactory::CreateView checks beforehand.
// No target is made here: the nodes get their targets when BuildFrameGraph runs, and the width and
// height come with that call.
MainView::MainView(const MainViewContext& context, const CameraRenderPayload& payload, const RenderQualitySettings* quality,
                   const DisplaySettings* display)
    : m_description(payload), m_context(context), m_pool(context.device)
{
    fRenderPipeline* pipeline = m_context.pipeline;
    zBias = payload.zBias;
    priority = payload.priority;
    gridReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { OnGridMessage(batch); });
    m_name = payload.viewName;
    for (int i = 0; i < 2; ++i)
    {
        storedViewportMin[i] = payload.viewportMin[i];
        storedViewportMax[i] = payload.viewportMax[i];
    }
    m_viewConstants.reset(new fRenderViewContext(pipeline->GetContextRegistry()));
    // A negative bias is raised to 0 before the conversion to unsigned; -1 would otherwise become
    // 4294967295.
    m_viewConstants->modelLodBias = uint32_t(std::max(payload.modelLodBias, 0));
    camera.FOVY = payload.fieldOfViewY;
    camera.AspectRatio = payload.aspectRatio;
    camera.ZNear = payload.zNear;
    camera.ZFar = payload.zFar;
    // The fields above are written directly, so the matrices and frustum derived from them have to
    // be marked stale by hand. AddHighlightBounds, for one, recomputes the view-projection only
    // when its flag is set.
    camera.DirtyFlags |= frCamera::DirtyFrustum | frCamera::DirtyProjection | frCamera::DirtyViewProjection;

    m_root.reset(new RenderGroupNode());
    fRenderPass* mainPass = pipeline->GetPassTable()->mainPass;
    auto* mainView = new MainViewRenderView(pipeline, MainViewRendererCount(pipeline), m_viewConstants.get(), mainPass);
    mainView->AddNodeFlags(kMainViewNodeFlag);
    mainView->viewFlags |= 1u;
    mainView->qualityLevel = uint32_t(effectLevel);
    m_mainView.reset(mainView);
    PostEffectSetup effectSetup;
    effectSetup.pipeline = pipeline;
    effectSetup.camera = &camera;
    m_postChain.reset(new PostProcessChain(m_root.get(), &m_pool,
                                           m_context.postEffects ? m_context.postEffects : &m_recordingPostEffects,
                                           effectSetup));
    if (const SceneLightingSystem* lighting = MainViewLighting(m_context))
        m_postChain->SetLighting(lighting, lighting->AtmosphericsNode());

    m_setup.reset(new RenderGroupNode());
    // The node is owned through m_nodes, where MakeNode has put it, while the setup group only
    // links to it. This is why the destructor takes each node out of the group before the owners
    // go. A kind the factory does not make gives null and adds nothing.
    auto append = [this](MainViewNodeKind kind, const fArray<float>& parameters) {
        fRenderNode* node = MakeNode(kind, parameters);
        if (node)
            m_setup->AddChild(node);
        return node;
    };
    // The depth pyramid runs once the main view has resolved this frame's depth (below).
    fRenderNode* pyramid = MakeNode(MainViewNodeKind::kDepthBlit, {});
    if (auto* builtIn = dynamic_cast<fRenderBuiltInNode*>(pyramid))
        builtIn->SetTargetPool(&m_pool);
    if (payload.viewOption)
        append(MainViewNodeKind::kForwardPlusLights, {});
    if (payload.useAmbientOcclusion)
    {
        append(MainViewNodeKind::kAmbientOcclusion, {});
        SetAmbientOcclusionParameters(quality ? quality->aoQuality : 0);
    }
    // Made for each view but left disabled. SetReflectionLevel enables it only when the payload
    // asks for reflections and the quality level is not zero.
    if (fRenderNode* reflection = append(MainViewNodeKind::kScreenSpaceReflection, {}))
        reflection->Disable();
    if (payload.useAtmospherics)
    {
        append(MainViewNodeKind::kAtmosphericsLookup,
               MainViewParameters({float(payload.atmosphericsOptionA), float(payload.atmosphericsOptionC),
                                   float(payload.atmosphericsOptionD)}));
        // A reduced view gets no volume node, so later quality changes find nothing to switch on.
        // In a full view a quality of 0 still makes the node, only disabled, so
        // SetVolumeAtmosphericsQuality can enable it later without a rebuild.
        if (!payload.reducedQuality)
        {
            fRenderNode* volume = append(MainViewNodeKind::kVolumeAtmospherics, {});
            if (volume && payload.volumeAtmosphericsQuality == 0)
                volume->Disable();
        }
        // MakeNode leaves this kind to its caller, so it is stored here by hand. It does not join
        // the setup group because it draws inside the main view, where it is inserted once the
        // scene passes are in place.
        m_nodes[size_t(MainViewNodeKind::kAtmosphericsView) - size_t(MainViewNodeKind::kDepthBlit)].reset(
            MakeNode(MainViewNodeKind::kAtmosphericsView, MainViewParameters({float(payload.atmosphericsOptionB)})));
    }
    if (fRenderPass* highlightPass = MainViewBuiltInPass(pipeline, fRenderPassTable::kHighlightPass);
        payload.useHighlight && highlightPass)
    {
        auto* view = new MainViewRenderView(pipeline, MainViewRendererCount(pipeline), m_viewConstants.get(), highlightPass);
        view->AddNodeFlags(kMainViewNodeFlag);
        m_highlightView.reset(view);
        const fRenderClearRecord clear = MainViewClear(1, 0, 0.0f);
        MainViewSetClear(*view, clear);
        m_highlightPassNode.reset(new fRenderPassNode(pipeline, highlightPass, view, 0, 0));
        // The view and its pass node carry the same clear, as they are also given the same targets
        // in SetHighlightInputs.
        MainViewSetClear(*m_highlightPassNode, clear);
        view->AddChild(m_highlightPassNode.get());
        m_setup->AddChild(view);
    }
    m_root->AddChild(m_setup.get());

    // The main pass is split into four consecutive ranges, 0 to 1, 2 to 4, 5 to 6 and 7 alone, so
    // that other nodes can run between them. The loop below puts the water before the third and
    // the optional targets and grid before the fourth.
    static const uint32_t kPassRanges[4][2] = {{0, 1}, {2, 4}, {5, 6}, {7, 7}};
    for (uint32_t i = 0; i < 4; ++i)
        m_passes[i].reset(new fRenderPassNode(pipeline, mainPass, mainView, kPassRanges[i][0], kPassRanges[i][1]));
    // No pre-pass exists yet, so the main view clears everything itself. AcquirePrePass narrows
    // this further down if the payload asks for one.
    SetMainClear(kClearAll);
    m_root->AddChild(mainView);
    if (pyramid)
        m_root->AddChild(pyramid);
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (i == 3)
        {
            if (payload.viewOption && !payload.reducedQuality)
            {
                m_forwardPlusTarget.reset(new fRenderTargetNode());
                mainView->AddChild(m_forwardPlusTarget.get());
            }
            if (payload.useExtraTargetPass)
            {
                m_extraTarget.reset(new fRenderTargetNode());
                mainView->AddChild(m_extraTarget.get());
            }
            if (payload.useGrid)
                if (fRenderNode* grid = MakeNode(MainViewNodeKind::kGrid, {}))
                {
                    // Like the atmospherics view, the grid is not stored by MakeNode. Without this
                    // line nothing would own it, and Overlay would not find it.
                    m_nodes[size_t(MainViewNodeKind::kGrid) - size_t(MainViewNodeKind::kDepthBlit)].reset(grid);
                    mainView->AddChild(grid);
                }
        }
        // The water surfaces draw over the opaque scene, before the translucent range's items.
        if (i == 2 && m_context.renderSystem && m_context.renderSystem->ScenePipeline() && m_context.renderSystem->EffectPool())
        {
            // If the allocation fails the view is built without water. Every later use of
            // m_waterDraw tests for null.
            m_waterDraw.reset(new (std::nothrow) WaterSurfaceDrawNode(m_context.renderSystem->ScenePipeline(), mainView,
                                                                    m_context.renderSystem->EffectPool()));
            if (m_waterDraw)
                mainView->AddChild(m_waterDraw.get());
        }
        mainView->AddChild(m_passes[i].get());
    }
    // The sky covers the cleared view before the scene's first pass; what the scene leaves
    // uncovered is the open sky.
    if (fRenderNode* atmospherics = Node(MainViewNodeKind::kAtmosphericsView))
        mainView->AddChild(atmospherics, m_passes[0].get());

    PostProcessOptions options;
    options.useLensEffects = payload.useLensEffects != 0;
    options.useToneMapping = payload.useToneMapping != 0;
    options.useHighlight = payload.useHighlight != 0;
    m_postChain->CreateNodes(options);

    // Registration depends on the same payload flag and pointer that the destructor tests, so
    // neither may change during the view's life, or the compositor would keep a pointer to a
    // destroyed view.
    if (payload.viewFlag && m_context.compositor)
        m_context.compositor->AddView(this);
    if (!m_name.IsNull() && m_context.router)
        m_context.router->BindView(SymbolHandle(m_name), this);
    if (m_context.parent)
        m_context.parent->AddChild(m_root.get());
    // The depth pre-pass and the grid share one use, and reflections take a second one that also
    // needs normals. With both, the first call makes a depth-only view and the second replaces it
    // with a depth and normal view, leaving two users, one of them for normals.
    if (payload.useDepthPrePass || payload.useGrid)
        AcquirePrePass(payload.reducedQuality != 0, false);
    if (payload.useScreenSpaceReflection)
        AcquirePrePass(payload.reducedQuality != 0, true);
    // Applied last because the settings reach into the post chain, the effect nodes and the main
    // view, all of which must exist by now. Without settings the values set above stand.
    if (quality)
        ApplyQualitySettings(*quality);
    if (display)
        ApplyGamma(display->gamma);
}

MainView::~MainView()
{
    // The view system unbinds first; a view destroyed on its own still leaves no light pointing
    // at its shadow states.
    while (!m_shadows.IsEmpty())
        RemoveBinding(m_shadows[0]->light);
    if (gridReceiver)
        gridReceiver->Release();
    if (fRenderNode* volume = Node(MainViewNodeKind::kVolumeAtmospherics))
        m_setup->RemoveChild(volume);
    if (fRenderNode* lookup = Node(MainViewNodeKind::kAtmosphericsLookup))
        m_setup->RemoveChild(lookup);
    if (fRenderNode* atmospherics = Node(MainViewNodeKind::kAtmosphericsView))
        m_mainView->RemoveChild(atmospherics);
    if (!m_name.IsNull() && m_context.router)
        m_context.router->UnbindView(SymbolHandle(m_name), this);
    if (fRenderNode* pyramid = Node(MainViewNodeKind::kDepthBlit))
        m_root->RemoveChild(pyramid);
    for (MainViewNodeKind kind : {MainViewNodeKind::kAmbientOcclusion, MainViewNodeKind::kScreenSpaceReflection,
                                  MainViewNodeKind::kForwardPlusLights})
    {
        // The reflection's use is returned while the setup group is still under the root. If the
        // depth use remains, ReleasePrePass builds a depth-only view and inserts it before that
        // group, so this must not move below the group's removal.
        if (kind == MainViewNodeKind::kScreenSpaceReflection && m_description.useScreenSpaceReflection)
            ReleasePrePass(m_description.reducedQuality != 0, true);
        if (fRenderNode* node = Node(kind))
        {
            // The node's shader binders sit in the main view's list, so they leave that list
            // before the node that supplied them is destroyed.
            if (auto* forwardPlus = dynamic_cast<ForwardPlusNodeControl*>(node))
                forwardPlus->RemoveBindersFromView(m_mainView.get());
            m_setup->RemoveChild(node);
        }
    }
    if (m_forwardPlusTarget)
        m_mainView->RemoveChild(m_forwardPlusTarget.get());
    if (m_highlightView)
        m_setup->RemoveChild(m_highlightView.get());
    m_root->RemoveChild(m_setup.get());
    // Gives back the use taken in the constructor under the same test. When the frame graph is
    // still built this points the first pass at the scene depth binder again, and
    // ReleaseFrameGraph below then clears that pointer before the binder goes.
    if (m_description.useDepthPrePass || m_description.useGrid)
        ReleasePrePass(m_description.reducedQuality != 0, false);
    if (m_description.viewFlag && m_context.compositor)
        m_context.compositor->RemoveView(this);
    // Must come before the post chain is destroyed, because releasing the frame graph still
    // reaches the tone map node and the chain's targets.
    if (active)
        ReleaseFrameGraph();
    m_postChain->DestroyNodes();
    m_postChain.reset();
    if (m_extraTarget)
        m_mainView->RemoveChild(m_extraTarget.get());
    if (m_waterDraw)
        m_mainView->RemoveChild(m_waterDraw.get());
    for (auto& pass : m_passes)
        m_mainView->RemoveChild(pass.get());
    if (fRenderNode* grid = Node(MainViewNodeKind::kGrid))
        m_mainView->RemoveChild(grid);
    m_root->RemoveChild(m_mainView.get());
    if (m_context.parent)
        m_context.parent->RemoveChild(m_root.get());
    if (m_highlightView)
        m_highlightView->RemoveChild(m_highlightPassNode.get());
    // Nodes go in the reverse of creation: the render views before their context.
    for (auto& pass : m_passes)
        pass.reset();
    m_highlightPassNode.reset();
    m_highlightView.reset();
    m_mainView.reset();
    // The occlusion's targets go back to the pool while it exists.
    if (auto* ao = dynamic_cast<AmbientOcclusionControl*>(Node(MainViewNodeKind::kAmbientOcclusion)))
        ao->SetView(nullptr, nullptr);
    if (auto* reflection = dynamic_cast<ScreenSpaceReflectionControl*>(Node(MainViewNodeKind::kScreenSpaceReflection)))
        reflection->Detach();
    // Released only after the render views, which were constructed with this pointer, and after
    // the occlusion and reflection nodes have let go of it. The pool follows, once no node here
    // still needs its targets.
    m_viewConstants.reset();
    m_pool.Reset();
}

void MainView::BindForwardPlusLists(ForwardPlusNodeControl& forwardPlus)
{
    // A capture view's faces draw through its scene passes alone, each with a face camera its
    // culling never sees, and the scene's lists hold whichever view culled last: its draws keep
    // the constants' nearest lights.
    if (m_mainView->Flags() & fRenderNode::kCaptureView)
        return;
    // BuildFrameGraph and Resize remove the binders before they call this, so a rebuilt or resized
    // view does not hold the same binders twice.
    forwardPlus.AddBindersToView(m_mainView.get());
}

fRenderNode* MainView::MakeNode(MainViewNodeKind kind, const fArray<float>& parameters)
{
    // A recording factory stands in when the context supplies none, so the node graph has the same
    // shape without real effects. The casts below then decide which inputs a node can take.
    RenderEffectNodeFactory recording;
    RenderEffectNodeFactory* factory = m_context.effects ? m_context.effects : &recording;
    fRenderNode* node = factory->Create(kind, parameters);
    // The atmospherics nodes ask the world's lighting for its lights; the forward-plus node reads
    // its light list.
    if (auto* recorded = dynamic_cast<RecordingEffectNode*>(node))
        if (const SceneLightingSystem* lighting = MainViewLighting(m_context))
        {
            // The kinds differ in what they read: the three atmospherics nodes query the lighting
            // for lights, while the forward-plus node takes the light list itself. Without
            // lighting both stay unset.
            if (kind == MainViewNodeKind::kAtmosphericsLookup || kind == MainViewNodeKind::kAtmosphericsView ||
                kind == MainViewNodeKind::kVolumeAtmospherics)
                recorded->lightQuery = lighting;
            else if (kind == MainViewNodeKind::kForwardPlusLights)
                recorded->lightList = lighting->LightList();
        }
    if (auto* forwardPlus = dynamic_cast<ForwardPlusNodeControl*>(node))
        if (const SceneLightingSystem* lighting = MainViewLighting(m_context))
            forwardPlus->SetLightList(lighting->LightList());
    // The overlay keeps its vertices, indices and transform rows in buffers of the view's device,
    // made at its first execution with objects (none while it holds none), and draws them with its
    // effect from the render system's pool.
    if (auto* overlay = dynamic_cast<fRenderGrid*>(node))
        overlay->SetDevice(m_context.device, m_context.renderSystem ? m_context.renderSystem->EffectPool() : nullptr);
    // For these kinds m_nodes becomes the owner, and a node already in the slot is destroyed. The
    // two excluded kinds are returned unowned, so the caller must store them.
    if (node && kind != MainViewNodeKind::kAtmosphericsView && kind != MainViewNodeKind::kGrid)
        m_nodes[size_t(kind) - size_t(MainViewNodeKind::kDepthBlit)].reset(node);
    return node;
}

fRenderNode* MainView::Node(MainViewNodeKind kind) const
{
    // A kind below kDepthBlit wraps round to a very large unsigned index and fails the same bounds
    // test as one past the end, so both give null.
    const size_t i = size_t(kind) - size_t(MainViewNodeKind::kDepthBlit);
    return i < sizeof m_nodes / sizeof m_nodes[0] ? m_nodes[i].get() : nullptr;
}

void MainView::SetAmbientOcclusionParameters(uint32_t quality)
{
    // A recording node takes a flat parameter list, of which only the last value varies. A node
    // with the real control interface takes a settings record below. A node may match either cast,
    // and one that fails the second ends here.
    if (auto* ao = dynamic_cast<RecordingEffectNode*>(Node(MainViewNodeKind::kAmbientOcclusion)))
        ao->SetParameters(MainViewParameters({1.1f, 5.0f, 0.85f, 0.0f, 8.0f, 1.0f, float(quality)}));
    auto* ao = dynamic_cast<AmbientOcclusionControl*>(Node(MainViewNodeKind::kAmbientOcclusion));
    if (!ao)
        return;
    AmbientOcclusionSettings settings;
    settings.qualityLevel = int32_t(quality);
    // The view comes before the settings and the binding, so the node has its pool and constants
    // when it is given a level. In the constructor the frame graph is not yet built, and the depth
    // inputs wait for BuildFrameGraph.
    ao->SetView(&m_pool, m_viewConstants.get());
    ao->SetSettings(settings);
    // A level turned on in a built frame graph takes the depth inputs now; one turned off releases
    // the targets at the node's next frame step.
    if (active && quality != 0 && !m_aoBound)
        BindAmbientOcclusion(true);
    else if (quality == 0 && m_aoBound)
        BindAmbientOcclusion(false);
}

void MainView::BindAmbientOcclusion(bool bind)
{
    auto* ao = dynamic_cast<AmbientOcclusionControl*>(Node(MainViewNodeKind::kAmbientOcclusion));
    // Binding to the state already held does nothing. This lets ReleaseFrameGraph unbind without
    // asking first, and keeps the shader globals from being added to the main view twice.
    if (!ao || bind == m_aoBound)
        return;
    m_aoBound = bind;
    if (bind)
    {
        ao->SetDepthInputs(m_targetNames[kLinearDepth], m_targetNames[kHizLinearDepth]);
        ao->AddShaderGlobals(m_mainView.get());
    }
    else
    {
        // Null names drop the node's hold on the depth targets, and its globals leave the main
        // view, so neither refers to this frame graph once it is released.
        ao->SetDepthInputs(SymbolHandle(), SymbolHandle());
        ao->RemoveShaderGlobals(m_mainView.get());
    }
}

void MainView::SetReflectionLevel(uint32_t level)
{
    // Only a view that declares "Reflection" reflects; the level switches it on and off.
    fRenderNode* node = Node(MainViewNodeKind::kScreenSpaceReflection);
    if (!node)
        return;
    // Both the quality level and the payload must ask for reflections: a view without the payload
    // flag never declares the output target or takes the pre-pass with normals.
    const bool on = level != 0 && m_description.useScreenSpaceReflection;
    // Relaxed order is enough for the flag's own value, but it publishes nothing else. A reader on
    // another thread must not infer from it that other state of the view is ready.
    m_reflectionOn.store(on, std::memory_order_relaxed);
    if (on)
        node->Enable();
    else
        node->Disable();
    UpdateReflectionFlag();
}

void MainView::UpdateReflectionFlag()
{
    const auto* control = dynamic_cast<const ScreenSpaceReflectionControl*>(Node(MainViewNodeKind::kScreenSpaceReflection));
    // The binder exists only while the frame graph is built, so before that there is nothing to
    // write. The shader sees 1 only when the node is attached and reflections are on.
    // SetReflectionLevel changes one of these conditions and BindReflection the other, so both end
    // here.
    if (auto* flag = static_cast<fBoolParameterBinder*>(m_shaderBinders[kReflectionEnabledBinder].get()))
        flag->value = control && control->Attached() && ReflectionsOn() ? 1 : 0;
}

void MainView::BindReflection(bool bind)
{
    auto* reflection = dynamic_cast<ScreenSpaceReflectionControl*>(Node(MainViewNodeKind::kScreenSpaceReflection));
    if (!reflection)
        return;
    if (!bind)
    {
        // Detaching comes before the flag update, which asks the node whether it is attached. In
        // ReleaseFrameGraph this also runs before the shader binders are destroyed, so the flag
        // can still be written to 0.
        reflection->Detach();
        UpdateReflectionFlag();
        return;
    }
    // The resolved colour and normals when the view is multisampled.
    const bool multisampled = m_description.multisampleLevel != 0;
    ScreenSpaceReflectionInputs inputs;
    inputs.pool = &m_pool;
    inputs.cameraSet = m_viewConstants.get();
    // The colour is passed as a wrapper, which PointWrappers keeps on the current texture, while
    // the other inputs are names that the node resolves in the pool.
    inputs.colour = m_textures[multisampled ? kRefraction : kViewColour].get();
    inputs.normal = m_targetNames[multisampled ? kResolvedNormal : kViewNormal];
    inputs.linearDepth = m_targetNames[kLinearDepth];
    inputs.hizLinearDepth = m_targetNames[kHizLinearDepth];
    inputs.output = m_targetNames[kReflection];
    if (const SceneLightingSystem* lighting = MainViewLighting(m_context))
        inputs.environment = lighting->SpecularMapBinder();
    reflection->Attach(inputs);
    UpdateReflectionFlag();
}

// Only the mask varies. With a pre-pass it is kClearColours, because the pre-pass has already
// filled the view's depth target and clearing that again would lose its work.
void MainView::SetMainClear(uint32_t mask) { MainViewSetClear(*m_mainView, MainViewClear(mask, 0xFF000000u, 1.0f)); }

fRenderTexture* MainView::GetOutputTexture() const
{
    f3dTexture* result = m_postChain ? m_postChain->GetResultTexture() : nullptr;
    // The wrapper is a member and keeps its address, so callers can hold the pointer while the
    // chain's result changes beneath it. It is wrapped again only on a change, and a null result
    // empties it.
    if (m_outputTexture.Texture() != result)
        m_outputTexture.Wrap(result);
    return result ? &m_outputTexture : nullptr;
}

f3dTexture* MainView::GetOutputTexture() { return m_postChain ? m_postChain->GetResultTexture() : nullptr; }

void MainView::GetOutputSize(uint32_t* width, uint32_t* height) const
{
    // A fixed-size view ignores both its viewport and the output target.
    if (m_description.fixedSize)
    {
        *width = uint32_t(m_description.width);
        *height = uint32_t(m_description.height);
        return;
    }
    fRenderTexture* output = m_context.outputTarget ? m_context.outputTarget
                             : m_context.renderSystem ? m_context.renderSystem->OutputColour()
                                                      : nullptr;
    const f3dTexture* target = output ? output->Texture() : nullptr;
    const float w = target ? float(target->Width()) : 0.0f, h = target ? float(target->Height()) : 0.0f;
    // The viewport runs from -1 to 1. Each edge is rounded, not the size, so views that share an
    // edge meet without gap or overlap: on a target 1001 wide, the middle edge 500.5 rounds to
    // 500, and the halves are 500 and 501 wide. The y axis points up in the viewport and down in
    // the target, hence the negated factor, and the absolute difference removes the order of the
    // edges. Without a target the size is 0 x 0.
    const float x0 = std::nearbyint((0.5f * storedViewportMin[0] + 0.5f) * w);
    const float x1 = std::nearbyint((0.5f * storedViewportMax[0] + 0.5f) * w);
    const float y0 = std::nearbyint((-0.5f * storedViewportMin[1] + 0.5f) * h);
    const float y1 = std::nearbyint((-0.5f * storedViewportMax[1] + 0.5f) * h);
    *width = uint32_t(std::fabs(x1 - x0));
    *height = uint32_t(std::fabs(y1 - y0));
}

void MainView::AcquirePrePass(bool reduced, bool normals)
{
    const int32_t old = m_prePassUsers;
    ++m_prePassUsers;
    if (normals)
        ++m_normalPrePassUsers;
    // Both flags are set before any view is made, because CreatePrePassView reads
    // m_prePassHasNormals to choose its pass and its clear.
    m_prePassExists = m_prePassUsers != 0;
    m_prePassHasNormals = m_normalPrePassUsers != 0;
    if (old == 0)
    {
        CreatePrePassView();
        if (m_prePassView && reduced)
            static_cast<MainViewRenderView*>(m_prePassView.get())->AddNodeFlags(kMainViewReducedFlag);
        SetMainClear(kClearColours);
        // The pre-pass node now resolves the scene depth, so the first scene pass must not do it
        // again. ReleasePrePass gives the job back with the last user.
        m_passes[0]->resolveDepth = nullptr;
    }
    else if (normals && m_normalPrePassUsers == 1)
    {
        // A render view keeps the pass it was constructed with, so the first user of normals
        // forces a new view. Later users of normals find a fitting view and only raise the counts.
        DestroyPrePassView();
        CreatePrePassView();
    }
}

void MainView::ReleasePrePass(bool, bool normals)
{
    // A release without a matching acquire is ignored, which keeps the unsigned meaning of the
    // count: it never falls below zero.
    if (m_prePassUsers == 0)
        return;
    --m_prePassUsers;
    if (normals && m_normalPrePassUsers > 0)
        --m_normalPrePassUsers;
    m_prePassExists = m_prePassUsers != 0;
    m_prePassHasNormals = m_normalPrePassUsers != 0;
    if (m_prePassUsers != 0)
    {
        // Only the last user of normals causes the rebuild. With a depth user and a reflection
        // user, releasing the reflection leaves counts of 1 and 0 and a depth-only view takes
        // over.
        if (normals && m_normalPrePassUsers == 0)
        {
            DestroyPrePassView();
            CreatePrePassView();
        }
        return;
    }
    DestroyPrePassView();
    // With no pre-pass left, the main view has to clear its own depth again. The first pass also
    // resolves the scene depth again, but only in a built frame graph; otherwise the binder does
    // not exist and SetPassInputs sets it later.
    SetMainClear(kClearAll);
    if (active)
        m_passes[0]->resolveDepth = m_binders[kSceneDepth].get();
}

void MainView::CreatePrePassView()
{
    fRenderPipeline* pipeline = m_context.pipeline;
    fRenderPass* pass = MainViewBuiltInPass(pipeline, m_prePassHasNormals ? fRenderPassTable::kDepthNormalPass
                                                                          : fRenderPassTable::kDepthPass);
    // When the pipeline lacks the pass, m_prePassView stays null, and the binding methods return
    // at once.
    if (!pass)
        return;
    auto* view = new MainViewRenderView(pipeline, MainViewRendererCount(pipeline), m_viewConstants.get(), pass);
    view->AddNodeFlags(kMainViewNodeFlag | kMainViewPrePassFlag);
    view->qualityLevel = uint32_t(effectLevel);
    // The masks differ in the low bit alone. With normals the pre-pass owns its colour target and
    // clears it; without them it may be bound to the view's own colour, which has to stay as it
    // is.
    MainViewSetClear(*view, MainViewClear(m_prePassHasNormals ? 0x301 : 0x300, 0xFF000000u, 1.0f));
    m_prePassView.reset(view);
    m_prePassNode.reset(new fRenderPassNode(pipeline, pass, view, 0, 0));
    view->AddChild(m_prePassNode.get());
    // Inserted before the setup group, so the pre-pass runs first among these nodes. The group
    // must therefore already be a child of the root.
    m_root->AddChild(view, m_setup.get());
    // A pre-pass made in a built frame graph takes its targets at once. One made earlier, as in
    // the constructor, gets them from BuildFrameGraph.
    if (active)
        BindPrePassTargets();
}

void MainView::DestroyPrePassView()
{
    if (!m_prePassView)
        return;
    // Targets are unbound first, since UnbindPrePassTargets works through m_prePassView and does
    // nothing once that is null. The pass node then goes before the view it was constructed with.
    if (active)
        UnbindPrePassTargets();
    m_prePassView->RemoveChild(m_prePassNode.get());
    m_prePassNode.reset();
    m_root->RemoveChild(m_prePassView.get());
    m_prePassView.reset();
}

void MainView::SetVolumeAtmosphericsQuality(int32_t quality)
{
    fRenderNode* volume = Node(MainViewNodeKind::kVolumeAtmospherics);
    if (!volume)
        return;
    if (quality != 0)
        volume->Enable();
    else
        volume->Disable();
    // Stored before the call below, which reads the quality from the description. A view without
    // the node returns earlier and keeps its old value.
    m_description.volumeAtmosphericsQuality = quality;
    if (active)
        SetVolumeAtmosphericsView();
}

void MainView::SetSkyView()
{
    // The sky image at the view's size, watching the view's own binders; the composite draws it
    // (or the world's diffuse environment cube) into the view's colour.
    fRenderNode* sky = Node(MainViewNodeKind::kAtmosphericsLookup);
    // The size and binders come from the frame graph, so BuildFrameGraph and Resize both call this
    // after they have set the new width and height.
    if (auto* environment = dynamic_cast<AtmosphericsEnvironmentControl*>(sky))
        environment->SetView(width, height, &m_pool, &camera, m_postChain->AtmosphericsNode(), &m_mainView->shaderBinders);
    if (auto* composite = dynamic_cast<AtmosphericsCompositeControl*>(Node(MainViewNodeKind::kAtmosphericsView)))
    {
        const SceneLightingSystem* lighting = MainViewLighting(m_context);
        composite->SetView(width, height, &camera, m_postChain->AtmosphericsNode(), sky,
                           lighting ? lighting->DiffuseMapBinder() : nullptr, m_binders[kViewColour].get());
    }
}

void MainView::SetVolumeAtmosphericsView()
{
    // The froxels shade with the clouds effect's scattering constants, kept current while the
    // clouds are off.
    if (auto* volume = dynamic_cast<VolumeAtmosphericsControl*>(Node(MainViewNodeKind::kVolumeAtmospherics)))
        volume->SetView(width, height, m_description.volumeAtmosphericsQuality, &m_pool, &camera, m_postChain->LightQuery(),
                        m_postChain->AtmosphericsNode(), m_postChain->GetEffect(PostProcessChain::kClouds));
}

void MainView::ApplyQualitySettings(const RenderQualitySettings& settings)
{
    // The level is kept in effectLevel as well, because a pre-pass view made later copies it from
    // there.
    effectLevel = int32_t(settings.effectQuality);
    m_mainView->qualityLevel = settings.effectQuality;
    // Only stored here. The sample count reaches the view's colour and depth targets when
    // BuildFrameGraph declares them.
    m_description.multisampleLevel = int32_t(settings.multisampleQuality);
    const bool reduced = m_description.reducedQuality != 0;
    // A reduced view forces flares, bloom, volume atmospherics and clouds to 0 whatever the
    // settings say. Occlusion, reflections and shadows still follow the settings.
    const int32_t lensFlare = reduced ? 0 : int32_t(settings.lensFlare);
    const int32_t bloom = reduced ? 0 : int32_t(settings.bloom);
    const int32_t volume = reduced ? 0 : int32_t(settings.volumeAtmospherics);
    const int32_t clouds = reduced ? 0 : int32_t(settings.cloudQuality);
    m_postChain->SetEffectEnabled(PostProcessChain::kLensFlare, lensFlare, active != 0);
    m_postChain->SetEffectEnabled(PostProcessChain::kBloom, bloom, active != 0);
    SetVolumeAtmosphericsQuality(volume);
    m_postChain->SetEffectEnabled(PostProcessChain::kClouds, clouds, active != 0);
    if (Node(MainViewNodeKind::kAmbientOcclusion))
        SetAmbientOcclusionParameters(settings.aoQuality);
    SetReflectionLevel(settings.screenSpaceReflection);
    SetDirectionalShadowSettings(settings.shadows);
}

void MainView::ApplyGamma(float gamma)
{
    if (!m_postChain->HasEffect(PostProcessChain::kToneMap))
        return;
    // Zero and negative values, and NaN since the comparison is then false, become 0.0001, so the
    // tone map never receives a gamma of zero. The value is kept because BuildFrameGraph sends it
    // again.
    m_gamma = gamma > 0.0f ? gamma : 0.0001f;
    m_postChain->GetEffect(PostProcessChain::kToneMap)->SetViewGamma(m_gamma);
}

void MainView::SetEffectLevel(int32_t level)
{
    effectLevel = level;
    m_mainView->qualityLevel = uint32_t(level);
}

void MainView::SetCameraTransform(const fTransformQ& transform)
{
    const float x = transform.orientation[0], y = transform.orientation[1], z = transform.orientation[2],
                w = transform.orientation[3];
    // Y and Z are the quaternion's rotated second and third axes, and right is their cross
    // product. The formulas assume a unit quaternion. The identity gives Y = (0, 1, 0), Z = (0, 0,
    // 1) and right = (1, 0, 0); a quarter turn about y gives Z = (1, 0, 0) and right = (0, 0, -1).
    const float Y[3] = {2 * x * y - 2 * w * z, 2 * y * y + 2 * w * w - 1, 2 * y * z + 2 * w * x};
    const float Z[3] = {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 2 * z * z + 2 * w * w - 1};
    float right[3] = {Y[1] * Z[2] - Y[2] * Z[1], Y[2] * Z[0] - Y[0] * Z[2], Y[0] * Z[1] - Y[1] * Z[0]};
    float forward[3] = {Z[0], Z[1], Z[2]};
    auto normalise = [](float v[3]) {
        // A zero vector is left as it is, since dividing by its length would fill the camera
        // matrix with NaN.
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 0.0f)
            v[0] /= l, v[1] /= l, v[2] /= l;
    };
    normalise(right);
    normalise(forward);
    // Right is perpendicular to forward and both have unit length, so their cross product needs no
    // normalising. Rebuilding up this way keeps the three axes orthogonal even when rounding has
    // disturbed the quaternion.
    const float up[3] = {forward[1] * right[2] - forward[2] * right[1], forward[2] * right[0] - forward[0] * right[2],
                         forward[0] * right[1] - forward[1] * right[0]};
    // Axes and position fill the rows, the row-vector layout that AddHighlightBounds also assumes
    // when it multiplies a point by the view-projection.
    fMatrix44& m = camera.Transform;
    for (int c = 0; c < 3; ++c)
    {
        m.row[0][c] = right[c];
        m.row[1][c] = up[c];
        m.row[2][c] = forward[c];
        m.row[3][c] = transform.position[c];
    }
    m.row[0][3] = m.row[1][3] = m.row[2][3] = 0.0f;
    m.row[3][3] = 1.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
}

// The post-effect textures are re-bound by the effect layers that read them; recording nodes
// take none.
void MainView::FrameUpdate(const fTransformQ&, bool, bool resourcesPending)
{
    // While the view resources resolve (and on the frame the last one does) the flares and the
    // sky's grain take their textures again.
    if (resourcesPending && m_postChain && m_context.backend)
        if (const auto* views = dynamic_cast<const SceneGraphViewSystem*>(m_context.backend->GetSubSystem(SceneGraphBackend::kViews)))
        {
            // The views subsystem supplies these textures, and they are passed on again in each
            // frame that reports pending resources, so a texture found late replaces its
            // placeholder.
            m_postChain->BindPostEffectTextures(*views);
            // The sky image's cloud layer reads the view's 2D cloud noise, its composite the grain.
            if (auto* sky = dynamic_cast<fRenderBuiltInNode*>(Node(MainViewNodeKind::kAtmosphericsLookup)))
                sky->SetTexture("Atmospherics_Cloud_Noise", views->ResourceTexture(views->PostEffectSymbol(3)));
            if (auto* composite = dynamic_cast<fRenderBuiltInNode*>(Node(MainViewNodeKind::kAtmosphericsView)))
                composite->SetTexture("Atmospherics_Grain", views->ResourceTexture(views->PostEffectSymbol(4)));
        }
    m_viewConstants->SetCamera(camera);
    m_mainView->nearBias = zBias;
    // The pre-pass keeps a fixed offset from the main view's bias, so a change of zBias moves both
    // together.
    if (m_prePassView)
        m_prePassView->nearBias = kPrePassBiasOffset + zBias;
    UpkeepTargets();
    m_highlightVisible = false;
    // The rectangle starts inside out, with its minimum at 1 and its maximum at -1.
    // AddHighlightBounds then only widens it until the next frame resets it here.
    m_highlightRect[0] = m_highlightRect[1] = 1.0f;
    m_highlightRect[2] = m_highlightRect[3] = -1.0f;
}

void MainView::UpkeepTargets()
{
    // Textures are realised after unused slots have been given up, and the wrappers are pointed
    // last, because realising may put a different texture behind a name.
    m_pool.UnbindTargets();
    m_pool.ReleaseUnusedSlots();
    m_pool.RealiseTextures();
    if (active)
        PointWrappers();
}

fRenderGrid* MainView::Overlay() const { return dynamic_cast<fRenderGrid*>(Node(MainViewNodeKind::kGrid)); }

void MainView::OnGridMessage(const Messaging::MessageBatch& batch)
{
    fRenderGrid* overlay = Overlay();
    if (!overlay)
        return;
    // The cast is unchecked, so gridReceiver must be registered for grid messages alone. A view
    // without an overlay drops the whole batch.
    for (Messaging::Message* m : batch)
        overlay->Apply(*static_cast<const GridMessage*>(m));
}

void MainView::ApplyParameterTable(const fRenderParameterGroup& table)
{
    // Runs once for each nested group as well, because the loop below calls this method again for
    // every child group. The post chain, the reflection and the colours therefore each see every
    // level of the table.
    m_postChain->ApplyParameters(table);
    if (auto* reflection = dynamic_cast<fRenderParameterObject*>(Node(MainViewNodeKind::kScreenSpaceReflection)))
    {
        const SymbolHandle group("View.ScreenSpaceReflection");
        const fRenderParameter* entry = table.FindChild(group);
        if (entry && entry->GetKind() == kRenderParameterGroup)
            reflection->ApplyParameters(static_cast<const fRenderParameterGroup&>(*entry));
    }
    static const char* const kColourNames[4] = {"View.Bindings.UIColour0", "View.Bindings.UIColour1",
                                                "View.Bindings.UIColour2", "View.Bindings.UIColour3"};
    for (auto& child : table.GetChildren())
    {
        const fRenderParameter* value = child.Value();
        if (value->GetKind() == kRenderParameterGroup)
        {
            ApplyParameterTable(static_cast<const fRenderParameterGroup&>(*value));
            continue;
        }
        const char* name = value->GetName().GetText();
        // Null for a parameter that is not a colour, which ends the loop below before any name is
        // compared.
        const auto* colour = dynamic_cast<const fRenderParameterColour*>(value);
        for (uint32_t i = 0; colour && name && i < 4; ++i)
            if (std::strcmp(name, kColourNames[i]) == 0)
                SetUIColour(colour->GetValue(), i);
    }
}

void MainView::ApplyParameterValue(const fRenderParameter& value)
{
    m_postChain->ApplyParameter(value);
    // Only a parameter the reflection node already has is copied; an unknown name is ignored.
    if (auto* reflection = dynamic_cast<fRenderParameterObject*>(Node(MainViewNodeKind::kScreenSpaceReflection)))
        if (fRenderParameter* p = reflection->FindParameter(value.GetName()))
            p->CopyFrom(value);
    const char* name = value.GetName().GetText();
    static const char kPrefix[] = "View.Bindings.UIColour";
    const auto* colour = dynamic_cast<const fRenderParameterColour*>(&value);
    if (!colour || !name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return;
    // The prefix matched, so this character is at worst the terminator. The name must then end
    // right after one digit: "View.Bindings.UIColour2" sets colour 2, while
    // "View.Bindings.UIColour12" is rejected. The digit test comes first, so nothing is read past
    // the end of a name that stops at the prefix.
    const char slot = name[sizeof kPrefix - 1];
    if (slot >= '0' && slot <= '3' && name[sizeof kPrefix] == 0)
        SetUIColour(colour->GetValue(), uint32_t(slot - '0'));
}

void MainView::SetUIColour(uint32_t colour, uint32_t index)
{
    if (index > 3)
        return;
    // The input has alpha in its top byte, then red, green and blue. The result is turned the
    // other way: m_packedUIColours[c] holds channel c of all four colours, with colour number
    // index in byte number index.
    const uint32_t channels[4] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, (colour >> 24) & 0xFF};
    for (uint32_t c = 0; c < 4; ++c)
    {
        // The floor keeps log2 away from zero, where it has no finite value.
        const float v = std::max(float(channels[c]) / 255.0f, 0.0001f);
        const fVector4 logV = fLog2V(fVector4(_mm_set1_ps(v)));
        // Raises the channel to the power 2.2 as exp2(2.2 x log2 v). A byte of 128 is 0.502, which
        // becomes about 0.22 and packs as 56. Alpha goes through the same curve.
        const float linear = fExp2V(fVector4(_mm_mul_ps(_mm_set1_ps(2.2f), logV.m))).X() * 255.0f;
        // Capped before the conversion because the power is computed approximately: a result that
        // rounded to 256 would spill into the next colour's byte.
        const uint32_t byte = uint32_t(std::nearbyint(std::min(linear, 255.0f)));
        const uint32_t shift = 8 * index;
        m_packedUIColours[c] = (m_packedUIColours[c] & ~(0xFFu << shift)) | (byte << shift);
    }
    if (auto* packed = static_cast<fInt4ParameterBinder*>(m_shaderBinders[kPackedUIColoursBinder].get()))
        packed->value = {m_packedUIColours[0], m_packedUIColours[1], m_packedUIColours[2], m_packedUIColours[3]};
}

void MainView::AddHighlightBounds(const float centre[3], float radius)
{
    if (!m_description.useHighlight)
        return;
    if (camera.DirtyFlags & frCamera::DirtyViewProjection)
        camera.UpdateViewProjection();
    const fMatrix44& vp = camera.ViewProjection;
    for (int k = 0; k < 8; ++k)
    {
        // The bits of k choose the signs, so the eight steps visit the corners of the cube around
        // the sphere: k = 5 gives +x, -y, +z.
        const float p[3] = {centre[0] + ((k & 1) ? radius : -radius), centre[1] + ((k & 2) ? radius : -radius),
                            centre[2] + ((k & 4) ? radius : -radius)};
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = p[0] * vp.row[0][c] + p[1] * vp.row[1][c] + p[2] * vp.row[2][c] + vp.row[3][c];
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        m_highlightRect[0] = std::min(m_highlightRect[0], x);
        m_highlightRect[1] = std::min(m_highlightRect[1], y);
        m_highlightRect[2] = std::max(m_highlightRect[2], x);
        m_highlightRect[3] = std::max(m_highlightRect[3], y);
    }
    m_highlightVisible = m_highlightRect[0] <= 1.0f && m_highlightRect[2] >= -1.0f && m_highlightRect[1] <= 1.0f &&
                         m_highlightRect[3] >= -1.0f;
    // The effect receives the rectangle gathered so far in the frame, so calls for several objects
    // build one region that covers them all.
    if (PostEffectNode* highlight = m_postChain->GetEffect(PostProcessChain::kHighlight))
        highlight->SetHighlightBounds(&m_highlightRect[0], &m_highlightRect[2], m_highlightVisible);
}

// The slot must already have been declared, because the target is looked up by the name that
// DeclareTarget returned.
void MainView::PinTarget(uint32_t slot) { m_pool.LockTarget(m_targetNames[slot]).persistent = 1; }

void MainView::DeclareLinearDepth()
{
    // The pyramid's size follows from the view's size by this one rule. Resize calls the same
    // function, so both targets keep matching the view.
    uint32_t hw, hh, mips;
    MainViewHizSize(width, height, &hw, &hh, &mips);
    m_targetNames[kLinearDepth] = m_pool.DeclareTarget(kTargetNames[kLinearDepth], width, height, kMainViewFormatR32F,
                                                       kMainViewUnordered, 1, 0, 1);
    m_targetNames[kHizLinearDepth] = m_pool.DeclareTarget(kTargetNames[kHizLinearDepth], hw, hh, kMainViewFormatR32G32F,
                                                          kMainViewUnordered, mips, 0, 1);
    PinTarget(kLinearDepth);
    PinTarget(kHizLinearDepth);
}

void MainView::BindPrePassTargets()
{
    if (!m_prePassView)
        return;
    // Without the render system's default colour target the depth-only pre-pass binds the view's
    // own colour, which its clear and passes leave untouched.
    fTargetBinder* colour = m_context.defaultColour ? m_context.defaultColour : m_binders[kViewColour].get();
    if (m_prePassHasNormals)
    {
        // This runs from BuildFrameGraph, from Resize and when a pre-pass appears in a built frame
        // graph. For this reason the targets are sized explicitly after their declaration, while
        // existing wrappers and binders are kept.
        const uint32_t ms = uint32_t(m_description.multisampleLevel);
        m_targetNames[kViewNormal] = m_pool.DeclareTarget(kTargetNames[kViewNormal], width, height, kMainViewFormatR8G8B8A8,
                                                          kMainViewRenderTarget, 1, ms, 1);
        m_pool.ResizeTarget(m_targetNames[kViewNormal], width, height, 0);
        PinTarget(kViewNormal);
        if (!m_textures[kViewNormal])
            m_textures[kViewNormal].reset(new fRenderTexture());
        if (!m_binders[kViewNormal])
            m_binders[kViewNormal].reset(new fColourTargetBinder(m_textures[kViewNormal].get()));
        if (ms != 0)
        {
            m_targetNames[kResolvedNormal] = m_pool.DeclareTarget(kTargetNames[kResolvedNormal], width, height,
                                                                  kMainViewFormatR8G8B8A8, kMainViewRenderTarget, 1, 0, 1);
            m_pool.ResizeTarget(m_targetNames[kResolvedNormal], width, height, 0);
            PinTarget(kResolvedNormal);
            if (!m_textures[kResolvedNormal])
                m_textures[kResolvedNormal].reset(new fRenderTexture());
            if (!m_binders[kResolvedNormal])
                m_binders[kResolvedNormal].reset(new fColourResolveTargetBinder(m_textures[kResolvedNormal].get()));
        }
        colour = m_binders[kViewNormal].get();
        // The new normal wrappers are still empty here, and a pre-pass made between two upkeeps
        // would otherwise have no textures behind its binders.
        PointWrappers();
    }
    m_prePassView->colourTarget = colour;
    m_prePassView->depthTarget = m_binders[kViewDepth].get();
    m_prePassNode->colourTarget = colour;
    m_prePassNode->depthTarget = m_binders[kViewDepth].get();
    // Null when no resolved normal binder has been made, as in a view that is not multisampled;
    // the normals are then read directly from the target that was drawn.
    m_prePassNode->resolveColour = m_binders[kResolvedNormal].get();
    m_prePassNode->resolveDepth = m_binders[kSceneDepth].get();
}

void MainView::UnbindPrePassTargets()
{
    if (!m_prePassView)
        return;
    // The nodes' raw pointers are cleared before the binders they point to are destroyed.
    // Releasing the names as well makes PointWrappers pass over these slots.
    for (fRenderTargetNode* node : {static_cast<fRenderTargetNode*>(m_prePassView.get()),
                                    static_cast<fRenderTargetNode*>(m_prePassNode.get())})
        node->colourTarget = node->depthTarget = node->resolveColour = node->resolveDepth = nullptr;
    for (uint32_t slot : {uint32_t(kViewNormal), uint32_t(kResolvedNormal)})
    {
        m_held[slot].Release();
        m_binders[slot].reset();
        m_textures[slot].reset();
        m_targetNames[slot].Release();
    }
}

void MainView::BindHighlightTargets()
{
    // The mask is always its own target, but the depth is the render system's default when there
    // is one and the view's own otherwise.
    SetHighlightInputs(m_binders[kHighlightMask].get(),
                       m_context.defaultDepth ? m_context.defaultDepth : m_binders[kViewDepth].get());
    HoldHighlightBinders(true);
}

void MainView::UnbindHighlightTargets()
{
    // The binders leave the nodes' lists before ReleaseFrameGraph destroys them; the lists hold
    // plain pointers.
    HoldHighlightBinders(false);
    SetHighlightInputs(nullptr, nullptr);
}

void MainView::HoldHighlightBinders(bool hold)
{
    if (!m_highlightView)
        return;
    for (fRenderTargetNode* node : {static_cast<fRenderTargetNode*>(m_highlightView.get()),
                                    static_cast<fRenderTargetNode*>(m_highlightPassNode.get())})
        for (uint32_t slot : {uint32_t(kSceneDepthBinder), uint32_t(kSceneDepthAvailableBinder)})
            if (fShaderParameterBinder* binder = m_shaderBinders[slot].get())
            {
                // Each hold appends one entry per node, and a release removes every match, so the
                // lists are free of the binder however often it was added.
                if (hold)
                    node->shaderBinders.PushBack(binder);
                else
                    node->shaderBinders.RemoveAll(binder);
            }
}

void MainView::SetHighlightInputs(fTargetBinder* colour, fTargetBinder* depth)
{
    if (!m_highlightView)
        return;
    for (fRenderTargetNode* node : {static_cast<fRenderTargetNode*>(m_highlightView.get()),
                                    static_cast<fRenderTargetNode*>(m_highlightPassNode.get())})
    {
        node->colourTarget = colour;
        node->depthTarget = depth;
    }
}

void MainView::PointWrappers()
{
    for (uint32_t slot = 0; slot < kTargetCount; ++slot)
        if (m_textures[slot] && !m_targetNames[slot].IsNull() && m_pool.HasTarget(m_targetNames[slot]))
        {
            // The held handle is taken again from the pool each time, and the wrapper is changed
            // only when the texture behind it differs. Slots without a wrapper, without a name or
            // unknown to the pool are passed over, so optional targets need no test here.
            m_held[slot] = m_pool.GetHandle(m_targetNames[slot]);
            f3dTexture* t = m_held[slot].GetTexture();
            if (m_textures[slot]->Texture() != t)
                m_textures[slot]->Wrap(t);
        }
}

void MainView::SetPassInputs(bool bind)
{
    fTargetBinder* colour = bind ? m_binders[kViewColour].get() : nullptr;
    fTargetBinder* depth = bind ? m_binders[kViewDepth].get() : nullptr;
    fTargetBinder* refraction = bind ? m_binders[kRefraction].get() : nullptr;
    const bool multisampled = m_description.multisampleLevel != 0;
    m_mainView->colourTarget = colour;
    m_mainView->depthTarget = depth;
    // The whole view resolves its colour only when multisampled. The first two passes resolve in
    // either case, so the refraction copy holds the opaque scene before the water and the third
    // pass draw.
    m_mainView->resolveColour = multisampled ? refraction : nullptr;
    for (uint32_t i = 0; i < 4; ++i)
    {
        fRenderPassNode& pass = *m_passes[i];
        pass.colourTarget = colour;
        pass.depthTarget = depth;
        pass.resolveColour = i < 2 ? refraction : nullptr;
        // The scene depth is resolved once a frame: by the pre-pass when there is one, otherwise
        // by the first pass.
        pass.resolveDepth = i == 0 && bind && !m_prePassView ? m_binders[kSceneDepth].get() : nullptr;
    }
    // The same mask as the depth-only pre-pass, which leaves colour alone, so the last range draws
    // onto the finished scene. Unbinding passes a default record.
    MainViewSetClear(*m_passes[3], bind ? MainViewClear(0x300, 0, 0.0f) : fRenderClearRecord{});
    for (fRenderTargetNode* node : {m_extraTarget.get(), m_forwardPlusTarget.get(), static_cast<fRenderTargetNode*>(m_waterDraw.get())})
        if (node)
        {
            node->colourTarget = colour;
            node->depthTarget = depth;
        }
}

void MainView::BuildFrameGraph(uint32_t w, uint32_t h)
{
    width = w;
    height = h;
    // The sample count is read once, so the colour and depth targets agree. The refraction and
    // scene depth targets are declared with 0 samples, since they receive resolved data.
    const uint32_t ms = uint32_t(m_description.multisampleLevel), colourFormat = uint32_t(m_description.colourFormat);
    m_targetNames[kViewColour] = m_pool.DeclareTarget(kTargetNames[kViewColour], w, h, colourFormat, kMainViewRenderTarget, 1, ms, 1);
    m_targetNames[kViewDepth] = m_pool.DeclareTarget(kTargetNames[kViewDepth], w, h, kMainViewFormatD24S8, kMainViewDepthStencil, 1, ms, 1);
    m_targetNames[kRefraction] = m_pool.DeclareTarget(kTargetNames[kRefraction], w, h, colourFormat, kMainViewRenderTarget, 1, 0, 1);
    m_targetNames[kSceneDepth] = m_pool.DeclareTarget(kTargetNames[kSceneDepth], w, h, kMainViewFormatR32F, kMainViewUnordered, 1, 0, 1);
    PinTarget(kSceneDepth);
    for (uint32_t slot : {uint32_t(kViewColour), uint32_t(kViewDepth), uint32_t(kRefraction), uint32_t(kSceneDepth)})
        m_textures[slot].reset(new fRenderTexture());
    // These binders must exist before the pre-pass and the scene passes are bound below, because
    // both copy the raw pointers.
    m_binders[kViewColour].reset(new fColourTargetBinder(m_textures[kViewColour].get()));
    m_binders[kViewDepth].reset(new fDepthTargetBinder(m_textures[kViewDepth].get()));
    m_binders[kRefraction].reset(new fColourResolveTargetBinder(m_textures[kRefraction].get()));
    auto* depthOutput = new fDepthResolveTargetBinder(m_context.device, m_textures[kSceneDepth].get());
    m_binders[kSceneDepth].reset(depthOutput);
    // Comes before the overlay and the depth output are set up, as both are given the names this
    // call creates.
    DeclareLinearDepth();
    if (fRenderGrid* overlay = Overlay())
        overlay->SetLinearDepth(&m_pool, m_targetNames[kLinearDepth]);
    // The binder keeps the address of a camera inside the view constants, so the constants must
    // outlive it.
    depthOutput->SetCamera(&m_viewConstants->cameras[0]);
    depthOutput->SetHiZTargets(&m_pool, m_targetNames[kLinearDepth], m_targetNames[kHizLinearDepth]);
    if (m_prePassView)
        BindPrePassTargets();
    if (m_description.useScreenSpaceReflection)
    {
        m_targetNames[kReflection] = m_pool.DeclareTarget(kTargetNames[kReflection], w, h, kMainViewFormatR11G11B10F,
                                                          kMainViewRenderTarget | kMainViewUnordered, 1, 0, 1);
        PinTarget(kReflection);
        m_textures[kReflection].reset(new fRenderTexture());
        m_binders[kReflection].reset(new fColourTargetBinder(m_textures[kReflection].get()));
    }
    if (m_description.useHighlight)
    {
        m_targetNames[kHighlightMask] = m_pool.DeclareTarget(kTargetNames[kHighlightMask], w, h, kMainViewFormatR8G8B8A8,
                                                             kMainViewRenderTarget, 1, 0, 1);
        PinTarget(kHighlightMask);
        m_textures[kHighlightMask].reset(new fRenderTexture());
        m_binders[kHighlightMask].reset(new fColourTargetBinder(m_textures[kHighlightMask].get()));
    }
    m_textures[kLinearDepth].reset(new fRenderTexture());
    SetPassInputs(true);
    // The wrappers are filled before the shader binders are created and the post chain declares
    // its targets, so whatever those take from a wrapper is current.
    PointWrappers();
    CreateShaderBinders();
    AddShaderBinders(true);
    m_postChain->DeclareTargets(m_textures[kViewColour].get(), m_textures[kSceneDepth].get());
    if (PostEffectNode* tone = m_postChain->GetEffect(PostProcessChain::kToneMap))
    {
        // The tone map gets a raw pointer to this binder as the place for its key.
        // ReleaseFrameGraph sets it back to null before the binder is destroyed.
        tone->SetKeyOutput(static_cast<fFloatParameterBinder*>(m_shaderBinders[kLinearWhiteBinder].get()));
        tone->SetViewGamma(m_gamma);
    }
    if (PostEffectNode* highlight = m_postChain->GetEffect(PostProcessChain::kHighlight); highlight && highlight->TargetCount())
        highlight->TargetNames()[0] = m_targetNames[kHighlightMask];
    if (auto* pyramid = dynamic_cast<fRenderBuiltInNode*>(Node(MainViewNodeKind::kDepthBlit)))
        for (uint32_t i = 0, slots[3] = {kSceneDepth, kLinearDepth, kHizLinearDepth}; i < 3 && i < pyramid->TargetCount(); ++i)
            pyramid->TargetNames()[i] = m_targetNames[slots[i]];
    if (auto* forwardPlus = dynamic_cast<ForwardPlusNodeControl*>(Node(MainViewNodeKind::kForwardPlusLights)))
    {
        forwardPlus->RemoveBindersFromView(m_mainView.get());
        forwardPlus->SetView(w, h, m_viewConstants.get(), &m_pool, m_targetNames[kHizLinearDepth]);
        BindForwardPlusLists(*forwardPlus);
    }
    SetVolumeAtmosphericsView();
    SetSkyView();
    BindHighlightTargets();
    // A level of 0 leaves the occlusion unbound; SetAmbientOcclusionParameters binds it later if
    // the level is raised.
    if (auto* ao = dynamic_cast<AmbientOcclusionControl*>(Node(MainViewNodeKind::kAmbientOcclusion)); ao && ao->QualityLevel() != 0)
        BindAmbientOcclusion(true);
    if (m_shadowCollection)
        CreateShadowTarget();
    // Follows the target declarations, whose names it passes on, and the creation of the shader
    // binders, one of which receives the enabled flag.
    if (m_description.useScreenSpaceReflection)
        BindReflection(true);
}

void MainView::Resize(uint32_t w, uint32_t h)
{
    width = w;
    height = h;
    // Names, wrappers and binders all survive a resize; only the pool's targets change. Nodes that
    // hold a binder therefore keep their pointers, and only those told a size or a depth input are
    // set up again.
    for (uint32_t slot : {uint32_t(kViewColour), uint32_t(kViewDepth), uint32_t(kRefraction), uint32_t(kSceneDepth)})
        m_pool.ResizeTarget(m_targetNames[slot], w, h, 0);
    uint32_t hw, hh, mips;
    MainViewHizSize(w, h, &hw, &hh, &mips);
    m_pool.ResizeTarget(m_targetNames[kLinearDepth], w, h, 0);
    m_pool.ResizeTarget(m_targetNames[kHizLinearDepth], hw, hh, mips);
    if (m_prePassView)
        BindPrePassTargets();
    for (uint32_t slot : {uint32_t(kReflection), uint32_t(kHighlightMask)})
        if (!m_targetNames[slot].IsNull())
            m_pool.ResizeTarget(m_targetNames[slot], w, h, 0);
    if (auto* reflection = dynamic_cast<ScreenSpaceReflectionControl*>(Node(MainViewNodeKind::kScreenSpaceReflection)))
        reflection->Resize();
    m_postChain->Resize(w, h);
    if (auto* forwardPlus = dynamic_cast<ForwardPlusNodeControl*>(Node(MainViewNodeKind::kForwardPlusLights)))
    {
        forwardPlus->RemoveBindersFromView(m_mainView.get());
        forwardPlus->SetView(w, h, m_viewConstants.get(), &m_pool, m_targetNames[kHizLinearDepth]);
        BindForwardPlusLists(*forwardPlus);
    }
    SetVolumeAtmosphericsView();
    SetSkyView();
    // Runs after all targets have their new size, so the wrappers let go of the old textures
    // before the next draw.
    PointWrappers();
    if (auto* ao = dynamic_cast<AmbientOcclusionControl*>(Node(MainViewNodeKind::kAmbientOcclusion)); ao && m_aoBound)
    {
        // The globals are taken out, the size is read again from the depth input and the globals
        // are added back, so the main view holds one set that matches the new size.
        ao->RemoveShaderGlobals(m_mainView.get());
        ao->UpdateSizeFromInput();
        ao->AddShaderGlobals(m_mainView.get());
    }
    if (m_shadowCollection)
    {
        ClearShadowTarget();
        CreateShadowTarget();
    }
}

void MainView::ReleaseFrameGraph()
{
    // The key's binder goes with the shader binders below.
    if (PostEffectNode* tone = m_postChain->GetEffect(PostProcessChain::kToneMap))
        tone->SetKeyOutput(nullptr);
    if (m_shadowCollection)
        ClearShadowTarget();
    // The users of the targets let go first, then the binders, then the wrappers, and the pool's
    // textures last. Moving a later step ahead of an earlier one would leave a node pointing at
    // something destroyed.
    BindAmbientOcclusion(false);
    BindReflection(false);
    UnbindHighlightTargets();
    if (m_prePassView)
        UnbindPrePassTargets();
    // The binders leave the views' lists while they still exist, and only then are they destroyed.
    AddShaderBinders(false);
    DestroyShaderBinders();
    SetPassInputs(false);
    m_postChain->ReleaseTargets();
    if (auto* volume = dynamic_cast<VolumeAtmosphericsControl*>(Node(MainViewNodeKind::kVolumeAtmospherics)))
        volume->ReleaseTargets();
    if (auto* sky = dynamic_cast<AtmosphericsEnvironmentControl*>(Node(MainViewNodeKind::kAtmosphericsLookup)))
        sky->ReleaseTargets();
    // The view's colour binder goes below.
    if (auto* composite = dynamic_cast<AtmosphericsCompositeControl*>(Node(MainViewNodeKind::kAtmosphericsView)))
        composite->SetView(0, 0, &camera, m_postChain->AtmosphericsNode(), nullptr, nullptr, nullptr);
    for (uint32_t slot = 0; slot < kTargetCount; ++slot)
    {
        // Each binder was constructed with its wrapper's address, so it goes before the wrapper.
        m_held[slot].Release();
        m_binders[slot].reset();
        m_textures[slot].reset();
    }
    m_outputTexture.Wrap(nullptr);
    width = 0;
    height = 0;
    // Called after every held handle has been released and the output wrapper emptied, so the view
    // keeps no reference to a texture the pool gives up.
    m_pool.ReleaseTextures();
}

SceneView* MainViewFactory::CreateView(uint32_t, const SceneViewCameraRecord& record)
{
    // The constructor uses both without a test, so a missing pipeline or main pass has to end
    // here. A null return also covers a failed allocation.
    if (!m_context.pipeline || !m_context.pipeline->GetPassTable()->mainPass)
        return nullptr;
    RenderSystem* rs = m_context.renderSystem;
    return new (std::nothrow) MainView(m_context, record, rs ? &rs->QualitySettings() : nullptr,
                                       rs ? &rs->GetDisplaySettings() : nullptr);
}

void CreateWorldViewSystem(SceneGraphBackend& backend, RenderSystem* renderSystem, ResourceProvider* resources)
{
    if (!renderSystem || !renderSystem->Pipeline())
        return;
    MainViewContext context;
    context.pipeline = renderSystem->Pipeline();
    context.device = context.pipeline->Device();
    context.router = renderSystem->ViewRouter();
    context.renderSystem = renderSystem;
    context.backend = &backend;
    context.effects = renderSystem->EffectNodeFactory();
    context.postEffects = renderSystem->PostEffects();
    auto factory = std::make_unique<MainViewFactory>(context);
    // The raw pointer is taken before ownership moves into the view system, since the context is
    // completed through it at the end.
    MainViewFactory* views = factory.get();
    auto* system = new (std::nothrow) SceneGraphViewSystem(std::move(factory));
    if (!system)
        return;
    backend.SetSubSystem(SceneGraphBackend::kViews, system);
    // A resource stands as black (adds nothing to a flare or grain) until its texture is found.
    fRenderGlobalState* global = context.pipeline->GlobalState();
    ViewResourcePackages* packages = nullptr;
    if (resources)
        if (auto owned = std::unique_ptr<ViewResourcePackages>(new (std::nothrow) ViewResourceContextPackages(resources)))
        {
            packages = owned.get();
            // The system owns the packages from here on, while the raw pointer kept above is what
            // Init receives. Without resources, or if the allocation fails, that pointer is null.
            system->AdoptPackages(std::move(owned));
        }
    system->Init(&backend, renderSystem, packages, global ? global->BlackTexture() : nullptr);
    // These two nodes belong to the view system and are read after its Init. Views the factory
    // makes from now on register with this compositor and hang under this parent; while either is
    // null the constructor skips that step.
    views->Context().compositor = system->OutputNode();
    views->Context().parent = system->ViewsNode();
}
