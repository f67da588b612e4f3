// The program's one render-wide object: the scene renderer and the renderers every world shares,
// the display and quality settings, the back buffer's output targets, the render-wide nodes, the
// shader time, the render view router and two lists of world-side clients. Made by the shell,
// started once the device exists; its frame runs on the render thread under the render lock.
// Client lists have no lock: clients join and leave from render-side hooks.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/RenderSceneFrames.h"
#include "render/views/settings/DisplaySettings.h"
#include "render/views/settings/RenderQualitySettings.h"

#include <cstdint>
#include <memory>

class EventRouter;
class InterfaceLayer;
class IdentityTransformNode;
class fRenderImageCaptureNode;
class fRenderSkinningProcessorNode;
class InterfaceAdvanceNode;
class InterfaceCompositeNode;
class MoviePlaybackNode;
class OutputTargetNode;
class PostEffectFactory;
class RenderEffectNodeFactory;
class RenderGroupNode;
class RenderSystem;
class LightPropagationVolumeParameters;
class RenderViewRouter;
class ResourceProvider;
class f3dDevice;
class f3dxEffectPool;
struct f3dxEffectParam;
class fConfigPresetSource;
class fMaterialLibrary;
class fMaterialRenderer;
class fMovie;
class fRenderPass;
class fRenderPassBucket;
class fRenderPassBinderTable;
class fRenderLightingState;
class frAtlasModelRenderer;
class frParticleRenderer;

// What a world-side render system hears from the render system.
class RenderSystemClient
{
public:
    virtual ~RenderSystemClient() = default;
    // The render-wide nodes were built; the client may hang its nodes under them.
    virtual void Enable() = 0;
    // They are about to be released.
    virtual void Disable() = 0;
    virtual void ReleaseOutputTargets() = 0;
    virtual void ApplyQualitySettings(const RenderQualitySettings& settings) = 0;
    virtual void ApplyGamma(const DisplaySettings& settings) = 0;
    // The output targets were made anew.
    virtual void Resize() = 0;
    // The scene renderer's frame begins (render thread, under the render lock).
    virtual void FrameSetUp(float deltaTime, float timeScale) {}
};

class RenderSystemLevelClient
{
public:
    virtual ~RenderSystemLevelClient() = default;
    virtual void SetLevel(uint32_t level) = 0;
};

// A world-side render system's place in the client lists while its world is active.
class RenderSystemClientLink
{
public:
    // Nothing when already joined or without a render system.
    void Join(RenderSystem* system, RenderSystemClient* client, RenderSystemLevelClient* levelClient);
    // Disables the client, then leaves both lists.
    void Leave();
    bool Joined() const { return m_system != nullptr; }

private:
    RenderSystem* m_system = nullptr;
    RenderSystemClient* m_client = nullptr;
    RenderSystemLevelClient* m_levelClient = nullptr;
};

// Where the model layer joins the render system: its stream-data types register on the atlas
// constants at start-up, its shared renderer registers in the scene renderer's renderer table,
// and goes before the scene renderer does.
class RenderSystemModelHooks
{
public:
    virtual ~RenderSystemModelHooks() = default;
    virtual void RegisterModelTypes(RenderSystem& system) = 0;
    virtual void CreateRenderers(RenderSystem& system, fRenderPipeline& pipeline) = 0;
    virtual void DestroyRenderers(RenderSystem& system) = 0;
    // The shared atlas model renderer between CreateRenderers and DestroyRenderers (else null).
    virtual frAtlasModelRenderer* AtlasRenderer() const { return nullptr; }
    // The shared particle renderer, likewise.
    virtual frParticleRenderer* ParticleRenderer() const { return nullptr; }
};

struct RenderSystemStartDesc
{
    f3dDevice* device = nullptr;           // counted by the render system; its back buffer is the output
    f3dxEffectPool* effectPool = nullptr;  // counted
    int32_t option = 0;
    fStringA shaderPath;
    fMovie* movie = nullptr;               // the movie node's player; not owned
    fConfigPresetSource* config = nullptr;  // applies the current presets; not owned
    uint32_t presentWalkBeforePresent = 0;
};

class RenderSystem
{
public:
    static constexpr double kTimeWrapSeconds = 172800.0;  // two days
    static constexpr float kTimeRestart = 0.000001f;
    static constexpr const char* kMissingMaterial = "FallbackMissing";
    static constexpr const char* kNotDrawnMaterial = "FallbackNotDrawn";
    // The order the render-wide nodes are made in, for the start-up log and tests.
    static const char* const kNodeNames[];
    static constexpr uint32_t kNodeCount = 11;

    RenderSystem();
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // True; a failed optional step is skipped.
    bool Initialise(const RenderSystemStartDesc& desc);
    // The light propagation volume's globals, disabled at start-up; null before Initialise, after
    // Shutdown and without a global effect.
    LightPropagationVolumeParameters* LpvParameters() const { return m_lpvParameters.get(); }
    // Points the material library's two fallbacks at the content's materials; the name of the
    // first one the content lacks, or null.
    const char* AssignFallbackMaterials(ResourceProvider* provider);
    // The interface layer (null: none) must outlive the nodes; they call it on the render thread.
    void CreateGlobalNodes(InterfaceLayer* interfaceLayer);
    void ReleaseGlobalNodes();
    // The router of named views, bound to `interfaceRouter` under "renderview".
    void AttachInterface(EventRouter* interfaceRouter);
    void DetachInterface();

    // The scene renderer's frame start (set-up, listeners, the present of the last image).
    void BeginFrame(float deltaTime, float timeScale, bool skip);
    void RenderFrame();
    // After the frame: true when the output targets were made anew.
    bool UpdateOutputTargets();
    void Shutdown();

    void AddClient(RenderSystemClient* client, RenderSystemLevelClient* levelClient);
    void RemoveClient(RenderSystemClient* client);
    void RemoveLevelClient(RenderSystemLevelClient* client);

    void SetModelHooks(RenderSystemModelHooks* hooks) { m_modelHooks = hooks; }
    // The model layer's shared atlas renderer, or null.
    frAtlasModelRenderer* ModelAtlas() const { return m_modelHooks ? m_modelHooks->AtlasRenderer() : nullptr; }
    frParticleRenderer* ParticleRenderer() const { return m_modelHooks ? m_modelHooks->ParticleRenderer() : nullptr; }
    // The effect node factory (null: the recording one). Set before CreateGlobalNodes.
    void SetEffectNodeFactory(RenderEffectNodeFactory* factory) { m_effectFactory = factory; }
    RenderEffectNodeFactory* EffectNodeFactory() const { return m_effectFactory; }
    // The post-processing layer's factories, owned by the render system and handed to every view
    // (the scene-effect one also serves CreateGlobalNodes). Set before the first view is made.
    void AdoptEffectFactories(std::unique_ptr<RenderEffectNodeFactory> nodes, std::unique_ptr<PostEffectFactory> post);
    PostEffectFactory* PostEffects() const { return m_postEffects.get(); }

    RenderQualitySettings& QualitySettings() { return m_quality; }
    DisplaySettings& GetDisplaySettings() { return m_display; }
    void MarkQualitySettingsChanged() { m_qualityChanged = true; }
    void MarkDisplaySettingsChanged() { m_displayChanged = true; }
    void SuppressInterface(bool suppress) { m_interfaceSuppressed = suppress; }

    f3dDevice* Device() const { return m_device; }
    f3dxEffectPool* EffectPool() const { return m_effectPool; }
    fRenderPipeline* Pipeline() const { return m_pipeline.get(); }
    // The scene renderer's frame as the worlds' backends join it (with the pipeline; else null).
    RenderSceneFrames* ScenePipeline() const { return m_sceneFrames.get(); }
    // The light binding table the scene is drawn with (a world's lighting sets it; null: none).
    // The pipeline's pass nodes bind it as they draw.
    void SetLightBindings(fRenderLightingState* bindings);
    fRenderLightingState* LightBindings() const { return m_lightBindings; }
    fMaterialLibrary* MaterialLibrary() const { return m_materials.get(); }
    // The renderable renderer: draws the renderables the views' draw lists name (the surface
    // batches among them) in the main pass.
    fMaterialRenderer* Renderables() const { return m_renderables.get(); }
    // The pass binders the renderables draw with this frame: the scene's light bindings, else
    // an unlit main-pass binder of the render system's own.
    fRenderPassBinderTable* RenderableBinders();
    RenderViewRouter* ViewRouter() const { return m_router.get(); }
    RenderGroupNode* RootGroup() const { return m_rootGroup; }
    OutputTargetNode* OutputTarget() const { return m_outputNode; }
    fRenderTexture* OutputColour() const { return m_targetsPresent ? m_outputColour.get() : nullptr; }
    fRenderTexture* OutputDepth() const { return m_targetsPresent ? m_outputDepth.get() : nullptr; }
    fRenderTexture* BackBuffer() const { return m_targetsPresent ? m_backBuffer.get() : nullptr; }
    bool NodesBuilt() const { return m_nodesBuilt; }
    bool TargetsPresent() const { return m_targetsPresent; }
    // The render-wide nodes in the order they were made (null when not built).
    fRenderNode* Node(uint32_t i) const { return i < kNodeCount ? m_nodes[i] : nullptr; }
    // The cube-map pass node whose environment every world's views read (null when not built).
    fRenderNode* CubeMapPassNode() const;
    // The water simulation node that holds every world's water surfaces (null when not built).
    fRenderNode* WaterNode() const;
    // The GPU skinning node (null when not built or another factory made that row).
    fRenderSkinningProcessorNode* SkinningNode() const;
    // The image-capture node (null when not built or another factory made that row).
    fRenderImageCaptureNode* ImageCaptureNode() const;
    // Asks for one capture of the output image; false when one is already under way or there is
    // no capture node. Any thread while the nodes are built.
    bool RequestImageCapture();
    // The four shader time values: seconds, scaled seconds, and both over 20.
    const float* Time() const { return m_time; }
    uint64_t FramesDrawn() const { return m_framesDrawn; }
    // The scene renderer's frames drawn and views gathered, as of the last frame of any render
    // system; read from any thread (the park's render line).
    static uint64_t PublishedFramesDrawn();
    static uint64_t PublishedViewsGathered();
    uint64_t InterfaceSteps() const { return m_interfaceSteps; }

private:
    class FrameListener;
    void CreatePassContexts();
    // The output colour (over the back buffer) and depth targets at the back buffer's size;
    // false (no targets) when it is at most 3 pixels either way.
    bool CreateOutputTargets();
    void ReleaseOutputTargets();
    void GiveTargetsToNodes();
    void BackBufferSize(uint32_t* width, uint32_t* height) const;
    void ForEachClient(void (*call)(RenderSystemClient*, RenderSystem*));
    void ForEachClientReversed(void (*call)(RenderSystemClient*, RenderSystem*));

    RenderQualitySettings m_quality;
    DisplaySettings m_display;
    f3dDevice* m_device = nullptr;
    f3dxEffectPool* m_effectPool = nullptr;
    int32_t m_option = 0;
    fMovie* m_movie = nullptr;
    fConfigPresetSource* m_config = nullptr;

    std::unique_ptr<fRenderPipeline> m_pipeline;
    std::unique_ptr<FrameListener> m_listener;
    std::unique_ptr<RenderSceneFrames> m_sceneFrames;
    std::unique_ptr<fRenderPass> m_mainPass;
    fArray<fRenderPassBucket*> m_buckets;
    std::unique_ptr<fMaterialLibrary> m_materials;
    std::unique_ptr<fMaterialRenderer> m_renderables;
    fRenderPassBinderTable* m_renderableBinders = nullptr;  // one reference
    bool m_materialSystemStarted = false;
    RenderSystemModelHooks* m_modelHooks = nullptr;
    RenderEffectNodeFactory* m_effectFactory = nullptr;
    std::unique_ptr<RenderEffectNodeFactory> m_ownedEffectFactory;
    std::unique_ptr<PostEffectFactory> m_postEffects;
    fRenderLightingState* m_lightBindings = nullptr;

    std::unique_ptr<fRenderTexture> m_backBuffer;
    std::unique_ptr<fRenderTexture> m_outputColour;
    std::unique_ptr<fRenderTexture> m_outputDepth;

    fRenderNode* m_nodes[kNodeCount] = {};
    OutputTargetNode* m_outputNode = nullptr;
    RenderGroupNode* m_rootGroup = nullptr;
    InterfaceCompositeNode* m_compositeNode = nullptr;
    MoviePlaybackNode* m_movieNode = nullptr;
    IdentityTransformNode* m_identityNode = nullptr;

    f3dxEffectParam* m_timeParameter = nullptr;
    std::unique_ptr<LightPropagationVolumeParameters> m_lpvParameters;
    double m_timePeriod = kTimeWrapSeconds;
    float m_time[4] = {};

    std::unique_ptr<RenderViewRouter> m_router;
    bool m_targetsPresent = false;
    bool m_nodesBuilt = false;
    bool m_qualityChanged = false;
    bool m_displayChanged = false;
    bool m_interfaceSuppressed = false;
    fArray<RenderSystemClient*> m_clients;
    fArray<RenderSystemLevelClient*> m_levelClients;
    uint64_t m_framesDrawn = 0;
    uint64_t m_interfaceSteps = 0;
};
