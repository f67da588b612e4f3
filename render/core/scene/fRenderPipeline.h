// The scene renderer: owns the render graph's roots and everything its nodes share in a frame
// (global constants, passes, view contexts and views, renderers, the render context, one frame
// stack allocator per thread slot, frame listeners). The game loop drives it with BeginFrame
// (set-up, update, the present of the previous image), then BeginRender, ExecuteGraph and
// EndRender.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/core/scene/fRenderNode.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderView.h"

#include <cstdint>

class f3dDevice;
class f3dxEffectPool;
class fDepthTargetBinder;
class fFrameStackAllocator;
class fRenderContext;
class fRenderGlobalState;
class fRenderTexture;
class fRenderUtilities;
class fRenderer;
class fShaderParameterBinder;
class fBufferParameterBinder;
class fMaterialLibrary;
class fRenderPassBinderTable;

struct fRenderSettings
{
    uint32_t leading = 0;
    uint32_t pairs[32] = {};
    uint32_t trailing[2] = {};
    f3dDevice* device = nullptr;
    f3dxEffectPool* effectPool = nullptr;
    fStringA path;
    uint32_t passCapacity = 16;
    uint32_t rendererCapacity = 16;
    uint64_t frameAllocatorSize = 16384;
    uint32_t presentWalkBeforePresent = 0;
};

struct fRendererTable
{
    fRenderer** slots = nullptr;
    uint32_t count = 0;
    fRenderPipeline* owner = nullptr;
};

struct fRenderFrameViews
{
    fRenderView** views;
    uint64_t count;
    uint32_t contextBits;
};

class fRenderFrameListener
{
public:
    virtual ~fRenderFrameListener() = default;
    virtual void OnBeginFrame(float deltaTime, float timeScale) = 0;
    virtual void OnFrameSetup() = 0;
    virtual void OnViewsGathered(const fRenderFrameViews& views) = 0;
    virtual void OnViewsReady(const fRenderFrameViews& views) = 0;
    virtual void OnUpdate() = 0;
    virtual void OnPresent() = 0;
};

// The view-mode constants block; nothing in the renderer core applies it yet.
struct fRenderViewModeConstants
{
    explicit fRenderViewModeConstants(fRenderPipeline* owner, f3dDevice* device);
    ~fRenderViewModeConstants();
    fRenderViewModeConstants(const fRenderViewModeConstants&) = delete;
    fRenderViewModeConstants& operator=(const fRenderViewModeConstants&) = delete;

    fRenderPipeline* owner;
    f3dDevice* device;
    fShaderParameterBinder* enabled;
    fBufferParameterBinder* data;
    fShaderParameterBinder* compositeColour;
    void* objects[2] = {};
    uint32_t mode = 0;
    uint32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint64_t wide[2] = {1, 0};
    float blend = 0.5f;
    float colourA[3] = {0.732f, 0.732f, 0.732f};
    float colourB[3] = {0.04f, 0.04f, 0.04f};
    float limit = -1.0f;
    uint32_t flags[2] = {0, 1};
    float gamma = 0.4545454f;
    int32_t sizes[2] = {128, 1024};
    float scale = 0.005698529f;
    uint16_t code = 15163;
    uint8_t level = 127;
};

class fRenderPipeline
{
public:
    static constexpr uint32_t kThreadSlots = 32;
    static constexpr uint32_t kMaxFrameViews = 32;

    explicit fRenderPipeline(const fRenderSettings& settings);
    ~fRenderPipeline();
    fRenderPipeline(const fRenderPipeline&) = delete;
    fRenderPipeline& operator=(const fRenderPipeline&) = delete;

    void AddRootNode(fRenderNode* node);
    // The render system's two kinds of render-wide node: attached ones run first, in the order
    // they were attached (AddRootNode is the same), then the registered roots. Detaching tells
    // the node and unlinks it from whichever list holds it.
    void AttachNode(fRenderNode* node) { AddRootNode(node); }
    void RegisterRootNode(fRenderNode* node);
    void DetachNode(fRenderNode* node);
    const fRenderNodeList& AttachedNodes() const { return m_roots[0]; }
    const fRenderNodeList& RegisteredRoots() const { return m_roots[1]; }

    void BeginFrame(float deltaTime, float timeScale, bool skip);
    void BeginRender();
    void ExecuteGraph(fRenderPipeline* pipeline);
    void EndRender();

    void AddFrameListener(fRenderFrameListener* listener) { m_listeners.PushBack(listener); }
    void RemoveFrameListener(fRenderFrameListener* listener);

    fRenderContext* GetRenderContext() const { return m_renderContext; }
    fRenderGlobalState* GlobalState() const { return m_globalState; }
    fRenderPassTable* GetPassTable() { return &m_passTable; }
    fRenderRegistry<fRenderViewContext>* GetContextRegistry() { return &m_contexts; }
    fRenderRegistry<fRenderView>* GetViewRegistry() { return &m_views; }
    fRendererTable* GetRendererTable() { return &m_renderers; }
    fRenderUtilities* Utilities() const { return m_utilities; }
    fRenderTexture* SharedTexture() const { return m_sharedTexture; }
    fDepthTargetBinder* SharedTarget() const { return m_sharedTarget; }
    fFrameStackAllocator* FrameAllocator(uint32_t slot) const { return m_frameAllocators[slot]; }
    const fRenderSettings& Settings() const { return m_settings; }
    f3dDevice* Device() const { return m_settings.device; }
    fRenderViewModeConstants* ViewModeConstants() const { return m_viewMode; }

    uint32_t FrameCounter() const { return m_frameCounter; }
    void SetFrameCounter(uint32_t value) { m_frameCounter = value; }
    bool RenderEnded() const { return m_renderEnded != 0; }
    bool InFrame() const { return m_inFrame != 0; }
    float DeltaTime() const { return m_deltaTime; }
    float TimeScale() const { return m_timeScale; }
    // Frames that reached BeginRender, and views handed to the listeners, since construction.
    uint64_t FramesRendered() const { return m_framesRendered; }
    uint64_t ViewsGathered() const { return m_viewsGathered; }
    uint64_t PresentCount() const { return m_presents; }
    uint64_t FailedPresentCount() const { return m_failedPresents; }

    fMaterialLibrary* materialLibrary = nullptr;
    // The light binding table the scene is drawn with (the world's lighting sets it, render thread,
    // between frames; null: none): each pass node binds its pass's binder of it before it draws,
    // whatever renderer fills the pass. Not owned.
    void SetLightBindings(fRenderPassBinderTable* bindings) { m_lightBindings = bindings; }
    fRenderPassBinderTable* LightBindings() const { return m_lightBindings; }

private:
    void FrameSetup();
    void RunFrameUpdate();
    void RunFramePresent();
    void RunWalk(fRenderWalk walk);
    void Present();
    void StorePreviousCameras();

    // Base part.
    fRenderSettings m_baseSettings;
    fRenderNodeList m_roots[2];
    uint8_t* m_scratch;
    uint64_t m_scratchCounter = 0;

    fRenderGlobalState* m_globalState;
    fRenderPassTable m_passTable;
    fRenderRegistry<fRenderViewContext> m_contexts;
    fRenderRegistry<fRenderView> m_views;
    fRendererTable m_renderers;
    fRenderTexture* m_sharedTexture;
    fDepthTargetBinder* m_sharedTarget;
    fRenderUtilities* m_utilities = nullptr;
    fRenderSettings m_settings;
    fRenderContext* m_renderContext = nullptr;
    fFrameStackAllocator* m_frameAllocators[kThreadSlots] = {};
    uint32_t m_frameCounter = 1;
    uint8_t m_renderEnded = 1;
    uint8_t m_beginRenderWalkDone = 0;
    uint8_t m_inFrame = 0;
    float m_deltaTime = 0.0f;
    float m_timeScale = 0.0f;
    fArray<fRenderFrameListener*> m_listeners;
    fRenderViewModeConstants* m_viewMode = nullptr;
    uint64_t m_framesRendered = 0;
    uint64_t m_viewsGathered = 0;
    uint64_t m_presents = 0;
    uint64_t m_failedPresents = 0;
    fRenderPassBinderTable* m_lightBindings = nullptr;
};
