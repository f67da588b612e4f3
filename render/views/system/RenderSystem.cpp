// The render system's start-up, render-wide nodes, frame, output targets and client lists.
#include "render/views/system/RenderSystem.h"

#include "application/fConfigurable.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/material/fRenderDrawList.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderer.h"
#include "render/models/RenderObjectFrame.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/views/system/LightPropagationVolumeParameters.h"
#include "render/views/system/PostProcessChain.h"
#include "render/views/system/RenderViewRouter.h"
#include "render/views/system/RenderWideNodes.h"
#include "render/views/system/fRenderImageCaptureNode.h"
#include "render/views/system/fRenderSkinningProcessorNode.h"
#include "render/views/system/fRenderWaterNode.h"

#include <atomic>
#include <new>

namespace
{
constexpr uint8_t kOutputDepthFormat = 87;  // 24-bit depth, 8-bit stencil
constexpr uint32_t kOutputClearFlags = 0x3FF;
// The tests are width <= 3 or height <= 3: a 3x600 window gets no targets, a 4x4 window does.
constexpr uint32_t kMinTargetEdge = 3;  // a window this small or smaller has no output targets

// The values index m_nodes. A new one also needs a place in kReleaseOrder, since
// ReleaseGlobalNodes detaches and deletes only the slots listed there.
enum RenderWideNode : uint32_t
{
    kWaterNode,
    kSkinningNode,
    kSceneEffectNode,
    kCubeMapNode,
    kInterfaceAdvanceNode,
    kOutputTargetNode,
    kRootGroupNode,
    kInterfaceCompositeNode,
    kMovieNode,
    kImageCaptureNode,
    kIdentityNode,
};

// The order the nodes go in at release: the output target and the roots first, the effect nodes
// after them, the interface's advance last.
constexpr RenderWideNode kReleaseOrder[] = {kOutputTargetNode, kRootGroupNode,    kInterfaceCompositeNode,
                                            kMovieNode,        kImageCaptureNode, kSceneEffectNode,
                                            kIdentityNode,     kSkinningNode,     kCubeMapNode,
                                            kWaterNode,        kInterfaceAdvanceNode};

// Copies of the pipeline's counters, stored at the end of RenderFrame and read by the Published
// functions. Relaxed order is enough, as each is a lone number that guards no other data.
std::atomic<uint64_t> g_renderFramesDrawn{0};
std::atomic<uint64_t> g_renderViewsGathered{0};

fArray<float> EffectParameters(std::initializer_list<float> values)
{
    fArray<float> out;
    for (float v : values)
        out.PushBack(v);
    return out;
}
}  // namespace

// One name for each RenderWideNode value, in the enum's order: kCubeMapNode is 3, and entry 3 is
// "CubeMapPass".
const char* const RenderSystem::kNodeNames[] = {
    "WaterSimulation", "GpuSkinning",        "SceneEffect",   "CubeMapPass",  "InterfaceAdvance", "OutputTarget",
    "RootGroup",       "InterfaceComposite", "MoviePlayback", "ImageCapture", "IdentityTransform",
};

// The render system's frame listener: the extrusion managers and surface materials it drives
// join when those renderers are built; until then each step has nothing to visit.
class RenderSystem::FrameListener final : public fRenderFrameListener
{
public:
    void OnBeginFrame(float, float) override {}
    void OnFrameSetup() override {}
    void OnViewsGathered(const fRenderFrameViews&) override {}
    void OnViewsReady(const fRenderFrameViews&) override {}
    void OnUpdate() override {}
    void OnPresent() override {}
};

// The renderables' binder in the main pass: the pass writes no constants of its own (the draw
// constants carry the view's and the renderable's).
class RenderableMainPassBinder final : public fRenderPassBinder
{
public:
    using fRenderPassBinder::fRenderPassBinder;
    void Bind(fRenderContext*) override {}
};

RenderSystem::RenderSystem() = default;

void RenderSystem::AdoptEffectFactories(std::unique_ptr<RenderEffectNodeFactory> nodes, std::unique_ptr<PostEffectFactory> post)
{
    m_ownedEffectFactory = std::move(nodes);
    m_postEffects = std::move(post);
    // Read from the member, because the parameter is empty after the move. If no node factory was
    // given this is null, and CreateGlobalNodes falls back to a recording factory.
    m_effectFactory = m_ownedEffectFactory.get();
}

// The order follows who points at whom. Shutdown removes the nodes and renderers while the
// pipeline still exists, the buckets go before the pass they were made for, and the listeners
// leave the pipeline before it is destroyed and are freed after it. The device and effect pool
// references go last.
RenderSystem::~RenderSystem()
{
    Shutdown();
    m_router.reset();
    for (fRenderPassBucket* b : m_buckets)
        delete b;
    m_buckets.Clear();
    m_mainPass.reset();
    if (m_pipeline && m_listener)
        m_pipeline->RemoveFrameListener(m_listener.get());
    if (m_pipeline && m_sceneFrames)
        m_pipeline->RemoveFrameListener(m_sceneFrames.get());
    m_renderables.reset();
    m_pipeline.reset();
    m_listener.reset();
    m_sceneFrames.reset();
    if (m_effectPool)
        m_effectPool->Release();
    if (m_device)
        m_device->Release();
}

bool RenderSystem::Initialise(const RenderSystemStartDesc& desc)
{
    if (m_device)
        m_device->Release();
    if (m_effectPool)
        m_effectPool->Release();
    m_device = desc.device;
    m_effectPool = desc.effectPool;
    if (m_device)
        m_device->AddRef();
    if (m_effectPool)
        m_effectPool->AddRef();
    m_option = desc.option;
    m_movie = desc.movie;
    m_config = desc.config;
    // The presets are applied before any node exists, since CreateGlobalNodes derives the cube
    // map's level from m_quality. Without a configuration both settings keep the values they had.
    if (m_config)
    {
        m_config->ApplyCurrentPreset(&m_quality);
        m_config->ApplyCurrentPreset(&m_display);
    }

    fRenderSettings settings;
    settings.leading = 0;
    settings.pairs[0] = 1, settings.pairs[1] = 5, settings.pairs[2] = 5, settings.pairs[3] = 5;
    settings.trailing[0] = 2, settings.trailing[1] = 128;
    settings.device = m_device;
    settings.effectPool = m_effectPool;
    settings.path = desc.shaderPath;
    // Matches the passes made in CreatePassContexts: the main pass and the five the table creates,
    // six in all.
    settings.passCapacity = 6;
    settings.rendererCapacity = 11;
    settings.frameAllocatorSize = 0x8000;
    settings.presentWalkBeforePresent = desc.presentWalkBeforePresent;
    m_pipeline.reset(new (std::nothrow) fRenderPipeline(settings));
    if (!m_pipeline)
        return true;
    m_listener.reset(new (std::nothrow) FrameListener());
    if (m_listener)
        m_pipeline->AddFrameListener(m_listener.get());
    m_sceneFrames.reset(new (std::nothrow) RenderSceneFrames());
    if (m_sceneFrames)
        m_pipeline->AddFrameListener(m_sceneFrames.get());
    // The passes and the main pass's buckets are set up before the model hooks run, so that
    // renderers they create can find them in the table.
    CreatePassContexts();

    if (m_modelHooks)
        m_modelHooks->RegisterModelTypes(*this);
    if (m_modelHooks)
        m_modelHooks->CreateRenderers(*this, *m_pipeline);
    // The particle and tree renderers take no slot in the renderer table until they draw.

    m_materials.reset(new (std::nothrow) fMaterialLibrary(m_pipeline.get()));
    // The pipeline gets a plain pointer; Shutdown clears it before the library is freed.
    m_pipeline->materialLibrary = m_materials.get();
    // The flag records that this render system did the start-up. If the material system was
    // already running it is not set here, and Shutdown then leaves that system alone.
    if (m_materials && m_effectPool && !fMaterialSystem::Started())
        m_materialSystemStarted =
            fMaterialSystem::Startup(m_effectPool, m_materials.get(), m_pipeline->GetPassTable()->Capacity());
    m_renderables.reset(new (std::nothrow) fMaterialRenderer(m_pipeline.get(), m_device));
    // Its only draw items are the surface batches' (terrain, skirts, path surfaces): their depth
    // changes only with their content, which the batches count.
    if (m_renderables)
        m_renderables->staticCasterRevision = &SurfaceBatch::ContentRevision();
    SurfaceDrawing drawing;
    drawing.renderables = m_renderables.get();
    drawing.materials = m_materials.get();
    // A callback instead of a fixed table, because the answer can change: RenderableBinders
    // returns the world's lighting table while one is set and the system's own otherwise. The
    // lambda captures nothing and casts its argument straight back, so binderOwner has to be this
    // object.
    drawing.binders = [](void* system) { return static_cast<RenderSystem*>(system)->RenderableBinders(); };
    drawing.binderOwner = this;
    RenderObjectFrame::SetSurfaceDrawing(drawing);

    f3dxEffect* global = m_pipeline->GlobalState() ? m_pipeline->GlobalState()->GlobalEffect() : nullptr;
    // Each parameter is optional: one that the global effect lacks is passed over and the others
    // still get their defaults.
    if (global)
    {
        if (f3dxEffectParam* ssao = global->FindParameter("gSSAOTexture", true))
        {
            // The default occlusion stands for an unoccluded scene: white, not black.
            void* texture = m_pipeline->GlobalState()->WhiteTexture();
            global->SetResources(ssao, &texture, 1);
        }
        // The lit programs read the collected shadows in every view: until a view collects any,
        // the white texture (the sun unshadowed).
        if (f3dxEffectParam* shadows = global->FindParameter("gDeferredShadowAndSSAOTexture", true))
        {
            void* texture = m_pipeline->GlobalState()->WhiteTexture();
            global->SetResources(shadows, &texture, 1);
        }
        // The lit programs' sky reads the views' ambient occlusion: white until a view's runs.
        if (f3dxEffectParam* occlusion = global->FindParameter("gSsaoTexture", true))
        {
            void* texture = m_pipeline->GlobalState()->WhiteTexture();
            global->SetResources(occlusion, &texture, 1);
        }
        m_timeParameter = global->FindParameter("gTime", true);
        // Every effect starts with the light propagation volumes off; a view's volume binder
        // turns them on for its own draws.
        m_lpvParameters.reset(new (std::nothrow) LightPropagationVolumeParameters(global));
        if (m_lpvParameters)
            m_lpvParameters->SetDisabled(m_pipeline->GlobalState()->BlackVolumeTexture());
    }
    // RenderFrame compares the first accumulator with this period. The zeros are written to the
    // effect below, so a draw before the first RenderFrame reads a defined time.
    m_timePeriod = kTimeWrapSeconds;
    for (float& t : m_time)
        t = 0.0f;
    if (m_timeParameter)
        global->SetRawValue(m_timeParameter, m_time);
    return true;
}

// Without a library nothing is assigned, and the missing material's own name is returned.
const char* RenderSystem::AssignFallbackMaterials(ResourceProvider* provider)
{
    if (!m_materials)
        return kMissingMaterial;
    return m_materials->AssignFallbacks(kMissingMaterial, kNotDrawnMaterial, provider);
}

// Builds the main pass and its eight buckets here, then has the table create the other five
// passes. If the main pass cannot be allocated none of those is made, and RenderableBinders cannot
// build a table of its own.
void RenderSystem::CreatePassContexts()
{
    static const char* const kNamedContexts[3] = {"LinearParticleContext", "VolumeAtmospherics", ""};
    // Indexed by bucket: buckets 2 and 4 share tag 16, bucket 3 has 18, and the last three have 0.
    static constexpr uint32_t kBucketTags[8] = {0, 1, 16, 18, 16, 0, 0, 0};
    fRenderPassTable* table = m_pipeline->GetPassTable();
    m_mainPass.reset(new (std::nothrow) fRenderPass(table, 0, 8, fRenderPass::kMain, kNamedContexts, 3));
    if (!m_mainPass)
        return;
    table->mainPass = m_mainPass.get();
    // The last argument is true for buckets 4 and 6 alone. A bucket that fails to allocate is left
    // out of m_buckets, so a position in that array need not equal the bucket's index.
    for (uint32_t i = 0; i < 8; ++i)
        if (auto* bucket = new (std::nothrow) fRenderPassBucket(m_mainPass.get(), i, kBucketTags[i], i == 4 || i == 6))
            m_buckets.PushBack(bucket);
    // Layers 0, 1 and 2 go to buckets 1, 3 and 4, whose tags are 1, 18 and 16.
    m_mainPass->layerBuckets[0] = 1, m_mainPass->layerBuckets[1] = 3, m_mainPass->layerBuckets[2] = 4;
    table->CreateShadowPass();
    table->CreateReflectiveShadowPass();
    table->CreateDepthPass();
    table->CreateDepthNormalPass();
    table->CreateHighlightPass();
}

// Without a device or a back buffer both sizes come out as 0, which the callers' size tests treat
// as a window too small for targets.
void RenderSystem::BackBufferSize(uint32_t* width, uint32_t* height) const
{
    f3dTexture* back = m_device ? m_device->BackBuffer() : nullptr;
    *width = back ? back->Width() : 0;
    *height = back ? back->Height() : 0;
}

// Leaves either both targets with their textures or neither; the result tells which.
bool RenderSystem::CreateOutputTargets()
{
    uint32_t width, height;
    BackBufferSize(&width, &height);
    // This also covers a missing device: its size reads as 0x0, so the function returns before
    // m_device is used below.
    if (width <= kMinTargetEdge || height <= kMinTargetEdge)
        return false;
    // The colour target wraps the back buffer's texture, while the depth target allocates one of
    // its own at the same size.
    m_outputColour.reset(new (std::nothrow) fRenderTexture(m_device->BackBuffer()));
    m_outputDepth.reset(new (std::nothrow)
                            fRenderTexture(m_device, kOutputDepthFormat, uint16_t(width), uint16_t(height),
                                           kf3dTexture_DepthStencil, 1));
    // A wrapper can exist without a texture behind it, so both the objects and their textures are
    // tested.
    if (!m_outputColour || !m_outputDepth || !m_outputColour->Texture() || !m_outputDepth->Texture())
    {
        m_outputColour.reset();
        m_outputDepth.reset();
        return false;
    }
    return true;
}

// The nodes still hold pointers to the old targets after this; both callers run GiveTargetsToNodes
// afterwards to replace them.
void RenderSystem::ReleaseOutputTargets()
{
    m_targetsPresent = false;
    m_outputColour.reset();
    m_outputDepth.reset();
}

// Has to run whenever the targets are made or released, so that no node keeps a pointer to a freed
// texture. Nodes that were not created are skipped.
void RenderSystem::GiveTargetsToNodes()
{
    fRenderTexture* colour = OutputColour();
    fRenderTexture* depth = OutputDepth();
    if (m_outputNode)
        m_outputNode->SetTargets(colour, depth);
    if (m_compositeNode)
        m_compositeNode->inputs = {colour, depth};
    // The back buffer's view stands in for the depth input of the nodes that draw over the image.
    const RenderNodeInputs overImage{colour, m_backBuffer.get()};
    if (m_movieNode)
        m_movieNode->inputs = overImage;
    if (m_identityNode)
        m_identityNode->inputs = overImage;
    // The factory decides which class fills these two slots, so the casts find out: a recording
    // node takes plain inputs, a real capture node takes its targets through SetTargets.
    for (RenderWideNode n : {kImageCaptureNode, kSceneEffectNode})
        if (auto* effect = dynamic_cast<RecordingEffectNode*>(m_nodes[n]))
            effect->inputs = overImage;
    if (auto* capture = dynamic_cast<fRenderImageCaptureNode*>(m_nodes[kImageCaptureNode]))
        capture->SetTargets(colour, m_backBuffer.get());
}

void RenderSystem::SetLightBindings(fRenderLightingState* bindings)
{
    // Kept here as well as passed on, because RenderableBinders prefers it to the system's own
    // table. Null returns the renderables to that table.
    m_lightBindings = bindings;
    if (m_pipeline)
        m_pipeline->SetLightBindings(bindings);
}

fRenderNode* RenderSystem::CubeMapPassNode() const { return m_nodes[kCubeMapNode]; }

fRenderNode* RenderSystem::WaterNode() const { return m_nodes[kWaterNode]; }

// Null when the slot is empty or when the factory made a node of another class for it.
fRenderSkinningProcessorNode* RenderSystem::SkinningNode() const
{
    return dynamic_cast<fRenderSkinningProcessorNode*>(m_nodes[kSkinningNode]);
}

fRenderImageCaptureNode* RenderSystem::ImageCaptureNode() const
{
    return dynamic_cast<fRenderImageCaptureNode*>(m_nodes[kImageCaptureNode]);
}

// False before the nodes are built, when the capture slot holds another class of node, or when the
// node itself turns the request down.
bool RenderSystem::RequestImageCapture()
{
    fRenderImageCaptureNode* node = m_nodesBuilt ? ImageCaptureNode() : nullptr;
    return node && node->Request();
}

// Creates the nodes, records each in its slot, hands out the targets and then enables the clients.
// Called again, it first releases the earlier set, which disables the clients, so they see a full
// off and on cycle around a rebuild.
void RenderSystem::CreateGlobalNodes(InterfaceLayer* interfaceLayer)
{
    if (m_nodesBuilt)
        ReleaseGlobalNodes();
    if (!m_pipeline)
        return;
    // The fallback when no factory was adopted; it is used only within this call.
    RenderEffectNodeFactory recording;
    RenderEffectNodeFactory* factory = m_effectFactory ? m_effectFactory : &recording;

    m_backBuffer.reset(new (std::nothrow) fRenderTexture(m_device ? m_device->BackBuffer() : nullptr));
    m_targetsPresent = CreateOutputTargets();

    // Both helpers store the node even when it is null, so a failed creation leaves an empty slot
    // that later code tests for. They differ in whether the pipeline attaches the node or
    // registers it as a root.
    auto attach = [this](RenderWideNode slot, fRenderNode* node) {
        m_nodes[slot] = node;
        if (node)
            m_pipeline->AttachNode(node);
    };
    auto root = [this](RenderWideNode slot, fRenderNode* node) {
        m_nodes[slot] = node;
        if (node)
            m_pipeline->RegisterRootNode(node);
    };
    attach(kWaterNode, factory->Create(RenderEffectNodeKind::kWaterSimulation, {}));
    if (auto* water = dynamic_cast<fRenderWaterNode*>(m_nodes[kWaterNode]))
        water->SetGlobals(m_device, m_pipeline->GlobalState() ? m_pipeline->GlobalState()->GlobalEffect() : nullptr);
    attach(kSkinningNode, factory->Create(RenderEffectNodeKind::kGpuSkinning, {}));
    if (auto* skinning = dynamic_cast<fRenderSkinningProcessorNode*>(m_nodes[kSkinningNode]))
        skinning->SetDevice(m_device);
    // Only created here. It is registered as a root further down, after the image capture, so the
    // order of creation and the order of registration differ.
    m_nodes[kSceneEffectNode] = factory->Create(RenderEffectNodeKind::kSceneEffect, {});
    // Qualities 0 and 1 both give level 0, and quality 3 gives level 2. The test for 0 keeps the
    // subtraction from running below zero.
    const float level = m_quality.effectQuality ? float(m_quality.effectQuality - 1) : 0.0f;
    attach(kCubeMapNode, factory->Create(RenderEffectNodeKind::kCubeMapPass, EffectParameters({2.0f, 256.0f, 1.0f, 1000.0f, level})));
    if (auto* cube = dynamic_cast<class CubeMapPassNode*>(m_nodes[kCubeMapNode]))
        cube->SetDevice(m_device);
    attach(kInterfaceAdvanceNode, new (std::nothrow) InterfaceAdvanceNode(interfaceLayer));

    // Made without targets; GiveTargetsToNodes sets them once the other nodes exist too.
    m_outputNode = new (std::nothrow) OutputTargetNode(m_device, nullptr, nullptr);
    if (m_outputNode)
        m_outputNode->SetClear(kOutputClearFlags, 0, 1.0f);
    attach(kOutputTargetNode, m_outputNode);
    m_rootGroup = new (std::nothrow) RenderGroupNode();
    attach(kRootGroupNode, m_rootGroup);
    m_compositeNode = new (std::nothrow) InterfaceCompositeNode(interfaceLayer, 2);
    root(kInterfaceCompositeNode, m_compositeNode);
    m_movieNode = new (std::nothrow) MoviePlaybackNode(m_movie);
    root(kMovieNode, m_movieNode);
    root(kImageCaptureNode, factory->Create(RenderEffectNodeKind::kImageCapture, {}));
    if (auto* capture = dynamic_cast<fRenderImageCaptureNode*>(m_nodes[kImageCaptureNode]))
        capture->SetDevice(m_device);
    root(kSceneEffectNode, m_nodes[kSceneEffectNode]);
    m_identityNode = new (std::nothrow) IdentityTransformNode();
    root(kIdentityNode, m_identityNode);
    GiveTargetsToNodes();

    // From here on AddClient enables a newcomer at once; clients that joined earlier are enabled
    // by the loop below.
    m_nodesBuilt = true;
    ForEachClient([](RenderSystemClient* c, RenderSystem*) { c->Enable(); });
}

// Undoes CreateGlobalNodes: the clients are disabled in reverse order of joining while the nodes
// still exist, then the targets go, then the nodes. Without built nodes it does nothing, so
// Shutdown can call it at any time.
void RenderSystem::ReleaseGlobalNodes()
{
    if (!m_nodesBuilt)
        return;
    ForEachClientReversed([](RenderSystemClient* c, RenderSystem*) { c->Disable(); });
    ReleaseOutputTargets();
    GiveTargetsToNodes();
    for (RenderWideNode n : kReleaseOrder)
        if (fRenderNode* node = m_nodes[n])
        {
            // Detached before it is deleted, so that the pipeline is not left with a pointer to a
            // freed node.
            m_pipeline->DetachNode(node);
            delete node;
            m_nodes[n] = nullptr;
        }
    // These are second pointers to nodes just deleted through m_nodes. GiveTargetsToNodes tests
    // them, so they have to be null before it runs again.
    m_outputNode = nullptr;
    m_rootGroup = nullptr;
    m_compositeNode = nullptr;
    m_movieNode = nullptr;
    m_identityNode = nullptr;
    // Freed after the nodes, whose inputs point to this wrapper.
    m_backBuffer.reset();
    m_nodesBuilt = false;
}

void RenderSystem::AttachInterface(EventRouter* interfaceRouter)
{
    m_router.reset(new (std::nothrow) RenderViewRouter(interfaceRouter));
}

// The interface's own objects (a flag and two block pools) come with the interface layer; the
// router stays until the render system goes.
void RenderSystem::DetachInterface() {}

// Returns null when there is no lighting table and the pipeline, the main pass or the memory for a
// table is missing.
fRenderPassBinderTable* RenderSystem::RenderableBinders()
{
    // Tested on every call, so a change through SetLightBindings takes effect at the next request.
    // The system's own table, once made, is kept until Shutdown.
    if (m_lightBindings)
        return m_lightBindings;
    // Without a world's lighting the renderables draw unlit through a binder of our own, made
    // the first time one is asked for.
    if (!m_renderableBinders && m_pipeline && m_mainPass)
    {
        m_renderableBinders = new (std::nothrow) fRenderPassBinderTable(m_pipeline->GetPassTable());
        if (auto* main = m_renderableBinders ? new (std::nothrow) RenderableMainPassBinder(m_mainPass.get()) : nullptr)
        {
            m_renderableBinders->Set(m_mainPass->Id(), main);
            main->Release();
        }
    }
    return m_renderableBinders;
}

void RenderSystem::BeginFrame(float deltaTime, float timeScale, bool skip)
{
    if (!m_pipeline)
        return;
    m_pipeline->BeginFrame(deltaTime, timeScale, skip);
    // The count is read again on each step, so a client added from within FrameSetUp is visited in
    // the same frame.
    for (uint64_t i = 0; i < m_clients.Count(); ++i)
        m_clients[i]->FrameSetUp(deltaTime, timeScale);
}

void RenderSystem::RenderFrame()
{
    if (!m_pipeline)
        return;
    // The accumulators run whether or not the global effect has the parameter.
    const float dt = m_pipeline->DeltaTime(), k = m_pipeline->TimeScale();
    // Unscaled seconds, scaled seconds, and each of the two divided by 20. With dt 0.1 and time
    // scale 0.5, one frame adds 0.1, 0.05, 0.005 and 0.0025.
    m_time[0] += dt;
    m_time[1] += dt * k;
    m_time[2] += dt / 20.0f;
    m_time[3] += dt * k / 20.0f;
    // Only the unscaled time is tested, but all four restart together, so the scaled ones jump as
    // well. A float that kept growing would in time lose the resolution of a single frame's step.
    if (double(m_time[0]) > m_timePeriod)
        for (float& t : m_time)
            t = kTimeRestart;
    // A parameter found in Initialise implies that the global state and its effect exist, so
    // neither is tested here.
    if (m_timeParameter)
        m_pipeline->GlobalState()->GlobalEffect()->SetRawValue(m_timeParameter, m_time);

    // Decides only whether the interface step is counted below; the graph runs either way.
    const bool drawInterface = !m_interfaceSuppressed && m_nodesBuilt && m_targetsPresent;
    m_pipeline->BeginRender();
    m_pipeline->ExecuteGraph(m_pipeline.get());
    if (drawInterface)
        ++m_interfaceSteps;
    m_pipeline->EndRender();
    // The frame is submitted: the released water simulators age by one frame.
    if (auto* water = dynamic_cast<fRenderWaterNode*>(m_nodes[kWaterNode]))
        water->AgeReleaseQueue();
    ++m_framesDrawn;
    g_renderFramesDrawn.store(m_pipeline->FramesRendered(), std::memory_order_relaxed);
    g_renderViewsGathered.store(m_pipeline->ViewsGathered(), std::memory_order_relaxed);
}

uint64_t RenderSystem::PublishedFramesDrawn() { return g_renderFramesDrawn.load(std::memory_order_relaxed); }

uint64_t RenderSystem::PublishedViewsGathered() { return g_renderViewsGathered.load(std::memory_order_relaxed); }

// Applies pending quality and display changes, then rebuilds the targets if they no longer fit the
// back buffer. The result is true whenever the old targets were dropped, even if the window is now
// too small for new ones, and false when nothing was rebuilt. A settings change alone does not
// make it true.
bool RenderSystem::UpdateOutputTargets()
{
    if (!m_nodesBuilt)
        return false;
    if (m_qualityChanged)
    {
        // The clients take the new quality while switched off: all are disabled in reverse order,
        // all are told, and only then is any enabled again.
        ForEachClientReversed([](RenderSystemClient* c, RenderSystem*) { c->Disable(); });
        ForEachClient([](RenderSystemClient* c, RenderSystem* s) { c->ApplyQualitySettings(s->m_quality); });
        ForEachClient([](RenderSystemClient* c, RenderSystem*) { c->Enable(); });
        m_qualityChanged = false;
    }
    if (m_displayChanged)
    {
        ForEachClient([](RenderSystemClient* c, RenderSystem* s) { c->ApplyGamma(s->m_display); });
        m_displayChanged = false;
    }
    uint32_t width, height;
    BackBufferSize(&width, &height);
    // The depth texture serves as the record of the size the targets were made for, since it has
    // its own storage and does not follow the back buffer.
    f3dTexture* depth = m_outputDepth ? m_outputDepth->Texture() : nullptr;
    const bool depthMatches = depth && depth->Width() == width && depth->Height() == height;
    // True while there are no targets and the window is still too small for them. When a 2x2
    // window grows to 800x600 this turns false and no depth matches, so the targets are made. A
    // creation that failed at a usable size is likewise tried again on each call.
    const bool wasSmall = !m_targetsPresent && (width <= kMinTargetEdge || height <= kMinTargetEdge);
    // The output node's depthRecreated forces a rebuild even when the sizes agree; it is cleared
    // below so that one request causes one rebuild.
    if ((depthMatches || wasSmall) && !(m_outputNode && m_outputNode->depthRecreated))
        return false;
    if (m_outputNode)
        m_outputNode->depthRecreated = 0;
    // Clients let go of the targets while these still exist; they are freed just below.
    if (m_targetsPresent)
        ForEachClient([](RenderSystemClient* c, RenderSystem*) { c->ReleaseOutputTargets(); });
    ReleaseOutputTargets();
    // The wrapper is pointed at the device's current back buffer and not replaced, so the pointers
    // the nodes hold to it stay good.
    if (m_backBuffer)
        m_backBuffer->Wrap(m_device ? m_device->BackBuffer() : nullptr);
    // This first call takes the freed targets out of the nodes, which also covers the early return
    // for a small window; the second call hands out the new ones.
    GiveTargetsToNodes();
    if (width <= kMinTargetEdge || height <= kMinTargetEdge)
        return true;
    m_targetsPresent = CreateOutputTargets();
    GiveTargetsToNodes();
    // Clients hear Resize only when new targets exist. After a shrink below the limit they get
    // ReleaseOutputTargets alone, and Resize follows once the window has grown and the targets are
    // made.
    if (m_targetsPresent)
        ForEachClient([](RenderSystemClient* c, RenderSystem*) { c->Resize(); });
    return true;
}

// Also run by the destructor. Each step clears what it frees, so a second run finds nothing left
// to free. The pipeline itself stays, because the nodes and renderers are taken down through it.
void RenderSystem::Shutdown()
{
    ReleaseGlobalNodes();
    m_lpvParameters.reset();
    if (m_modelHooks)
    {
        m_modelHooks->DestroyRenderers(*this);
        m_modelHooks = nullptr;
    }
    if (m_materialSystemStarted)
    {
        fMaterialSystem::Shutdown();
        m_materialSystemStarted = false;
    }
    if (m_pipeline)
        m_pipeline->materialLibrary = nullptr;
    // The surface drawing set in Initialise holds plain pointers to the material library and to
    // this object, so it is replaced by an empty one before the library is freed.
    RenderObjectFrame::SetSurfaceDrawing(SurfaceDrawing());
    if (m_renderableBinders)
    {
        m_renderableBinders->Release();
        m_renderableBinders = nullptr;
    }
    m_materials.reset();
}

// Either pointer may be null. The lists hold plain pointers in order of joining, which is the
// order ForEachClient visits them in.
void RenderSystem::AddClient(RenderSystemClient* client, RenderSystemLevelClient* levelClient)
{
    if (client)
        m_clients.PushBack(client);
    if (levelClient)
        m_levelClients.PushBack(levelClient);
    // A client that joins after the nodes were built has missed the loop in CreateGlobalNodes, so
    // it is enabled here.
    if (client && m_nodesBuilt)
        client->Enable();
}

// Only takes the pointer out of the list and does not disable the client;
// RenderSystemClientLink::Leave does that first.
void RenderSystem::RemoveClient(RenderSystemClient* client) { m_clients.RemoveAll(client); }

void RenderSystemClientLink::Join(RenderSystem* system, RenderSystemClient* client, RenderSystemLevelClient* levelClient)
{
    // A link serves one system at a time: a second Join before Leave is ignored, as is a null
    // system.
    if (m_system || !system)
        return;
    // The fields are set before AddClient, which may call the client's Enable at once; code
    // reached from there already finds the link joined.
    m_system = system;
    m_client = client;
    m_levelClient = levelClient;
    system->AddClient(client, levelClient);
}

void RenderSystemClientLink::Leave()
{
    if (!m_system)
        return;
    RenderSystem* system = m_system;
    // Cleared first, so that a second or nested Leave returns at once.
    m_system = nullptr;
    // Called whether or not the nodes were ever built, and also after ReleaseGlobalNodes has
    // already disabled the client. Disable therefore has to cope with no earlier Enable and with
    // being called twice.
    m_client->Disable();
    system->RemoveClient(m_client);
    if (m_levelClient)
        system->RemoveLevelClient(m_levelClient);
}

void RenderSystem::RemoveLevelClient(RenderSystemLevelClient* client) { m_levelClients.RemoveAll(client); }

// Takes a plain function pointer, so the lambdas passed in cannot capture; the system comes as the
// second argument for those that need its settings.
void RenderSystem::ForEachClient(void (*call)(RenderSystemClient*, RenderSystem*))
{
    for (uint64_t i = 0; i < m_clients.Count(); ++i)
        call(m_clients[i], this);
}

void RenderSystem::ForEachClientReversed(void (*call)(RenderSystemClient*, RenderSystem*))
{
    // The index is lowered inside the test because it is unsigned and could never fall below zero:
    // with three clients the body sees 2, 1 and 0, and with none it does not run.
    for (uint64_t i = m_clients.Count(); i-- > 0;)
        call(m_clients[i], this);
}
