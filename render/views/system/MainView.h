// The whole render pipeline of one camera: its per-view constants, its main render view with the
// four scene pass nodes, the set-up effect nodes that run before them, an optional depth
// pre-pass and highlight view, its post-process chain and, while it is active, the frame graph
// of ten named targets in its own target pool. The node graph lives as long as the view; the
// frame graph only between BuildFrameGraph and ReleaseFrameGraph. Render thread only.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/world/Message.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/views/CameraRenderPayload.h"
#include "render/views/settings/RenderQualitySettings.h"
#include "render/views/system/LightPropagationVolumeParameters.h"
#include "render/views/system/PostProcessChain.h"
#include "render/views/system/RenderViewRouter.h"
#include "render/views/system/RenderWideNodes.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "render/views/system/SceneView.h"

#include <atomic>
#include <cstdint>
#include <memory>

class fRenderGrid;
class WaterSurfaceDrawNode;
class DisplaySettings;
class RenderSystem;
class RenderQualitySettings;
class ViewCompositeNode;
class f3dDevice;
class fRenderPipeline;

// What a main view is built over: the scene renderer and its device, the node factories, the
// compositor and parent node, the router of named views and the render system's default
// targets and output size. Null factories make recording nodes.
class ResourceProvider;
class ForwardPlusNodeControl;

struct MainViewContext
{
    fRenderPipeline* pipeline = nullptr;
    f3dDevice* device = nullptr;
    RenderEffectNodeFactory* effects = nullptr;
    PostEffectFactory* postEffects = nullptr;
    ViewCompositeNode* compositor = nullptr;
    fRenderNode* parent = nullptr;
    RenderViewRouter* router = nullptr;
    fTargetBinder* defaultColour = nullptr;
    fTargetBinder* defaultDepth = nullptr;
    // The texture whose size a view that is not of fixed size divides among its corners; without
    // one, the render system's output colour.
    fRenderTexture* outputTarget = nullptr;
    RenderSystem* renderSystem = nullptr;
    // The world's render side, whose lighting gives the views their environment binders (null:
    // none).
    SceneGraphBackend* backend = nullptr;
};

using MainViewNodeKind = RenderEffectNodeKind;

class fRenderShadowCascades;

class MainView final : public SceneView, public NamedRenderView
{
public:
    // The ten named targets, in slot order.
    enum TargetSlot : uint32_t
    {
        kViewColour,
        kViewNormal,
        kViewDepth,
        kRefraction,
        kSceneDepth,
        kLinearDepth,
        kHizLinearDepth,
        kResolvedNormal,
        kReflection,
        kHighlightMask,
        kTargetCount,
    };
    static const char* const kTargetNames[kTargetCount];
    // The frame graph's own shader binders, in the order it makes them.
    enum ShaderBinderSlot : uint32_t
    {
        kSceneColourBinder,
        kSceneTexturesAvailableBinder,
        kSceneDepthBinder,
        kSceneDepthAvailableBinder,
        kReflectionEnabledBinder,
        kReflectionTextureBinder,
        kDeferredShadowBinder,
        kPackedUIColoursBinder,
        kLinearWhiteBinder,
        kShaderBinderCount,
    };
    static const char* const kShaderBinderNames[kShaderBinderCount];
    static constexpr uint32_t kClearAll = 0x3FF;      // colour targets, depth and stencil
    static constexpr uint32_t kClearColours = 0xFF;  // depth and stencil come from the pre-pass
    static constexpr float kPrePassBiasOffset = -0.001f;

    MainView(const MainViewContext& context, const CameraRenderPayload& payload, const RenderQualitySettings* quality,
             const DisplaySettings* display);
    ~MainView() override;

    // Compositor and router.
    int32_t GetPriority() const override { return priority; }
    fRenderTexture* GetOutputTexture() const override;
    fRenderVec4 GetViewportMin() const override { return {storedViewportMin[0], storedViewportMin[1], 0.0f, 0.0f}; }
    fRenderVec4 GetViewportMax() const override { return {storedViewportMax[0], storedViewportMax[1], 0.0f, 0.0f}; }
    f3dTexture* GetOutputTexture() override;

    void GetOutputSize(uint32_t* width, uint32_t* height) const override;
    void BuildFrameGraph(uint32_t width, uint32_t height) override;
    void ReleaseFrameGraph() override;
    void Resize(uint32_t width, uint32_t height) override;
    void SetCameraTransform(const fTransformQ& transform) override;
    void FrameUpdate(const fTransformQ& offset, bool useOffset, bool resourcesPending) override;
    void ApplyParameterTable(const fRenderParameterGroup& table) override;
    void ApplyParameterValue(const fRenderParameter& value) override;
    void ApplyQualitySettings(const RenderQualitySettings& settings) override;
    void ApplyGamma(float gamma) override;
    void AddBinding(fRenderDirectionalLight* light, uint32_t shadowKind) override;
    void RemoveBinding(fRenderDirectionalLight* light) override;
    void SetDirectionalShadowSettings(const DirectionalShadowSettings& settings);
    // 0 or 1 (the light propagation volume's) from the view's lighting complexity and the kind.
    uint32_t ShadowTechnique(uint32_t shadowKind) const;
    uint32_t MainRenderViewFlags() const override { return m_mainView->Flags(); }
    void SetEffectLevel(int32_t level) override;

    void AcquirePrePass(bool reduced, bool normals);
    void ReleasePrePass(bool reduced, bool normals);
    void SetVolumeAtmosphericsQuality(int32_t quality);
    // Packed 0xAARRGGBB; index 0 to 3. The channels are stored linear, one byte per colour.
    void SetUIColour(uint32_t colour, uint32_t index);
    void AddHighlightBounds(const float centre[3], float radius);

    const CameraRenderPayload& Description() const { return m_description; }
    fRenderNode* RootNode() const { return m_root.get(); }
    fRenderNode* SetupNodes() const { return m_setup.get(); }
    fRenderView* MainRenderView() const { return m_mainView.get(); }
    fRenderView* PrePassView() const { return m_prePassView.get(); }
    fRenderPassNode* PrePassNode() const { return m_prePassNode.get(); }
    // The colour target the scene passes draw into (its texture exists while the frame graph does).
    fRenderTexture* ViewColourTexture() const { return m_textures[kViewColour].get(); }
    // The frame's target pool upkeep: unpinned slots forgotten, idle ones freed, missing textures
    // made, and the named targets' wrappers pointed at them while the view is active.
    void UpkeepTargets();
    fRenderView* HighlightView() const { return m_highlightView.get(); }
    fRenderPassNode* ScenePass(uint32_t i) const { return m_passes[i].get(); }
    fRenderNode* Node(MainViewNodeKind kind) const;
    fRenderTargetNode* ForwardPlusTargetNode() const { return m_forwardPlusTarget.get(); }
    fRenderTargetNode* ExtraTargetNode() const { return m_extraTarget.get(); }
    // The water surfaces' draws before the translucent range (null without the render system's
    // scene frames or effect pool).
    const WaterSurfaceDrawNode* WaterDraw() const { return m_waterDraw.get(); }
    PostProcessChain& PostChain() { return *m_postChain; }
    const PostProcessChain& PostChain() const { return *m_postChain; }
    const fRenderTargetPool& TargetPool() const { return m_pool; }
    const SymbolHandle& TargetName(uint32_t slot) const { return m_targetNames[slot]; }
    int32_t PrePassUsers() const { return m_prePassUsers; }
    int32_t NormalPrePassUsers() const { return m_normalPrePassUsers; }
    const uint32_t* PackedUIColours() const { return m_packedUIColours; }
    // The highlight rectangle of this frame (device coordinates) and whether it shows.
    const float* HighlightRect() const { return m_highlightRect; }
    bool HighlightVisible() const { return m_highlightVisible; }
    // The grid messages of a batch, in order (render thread), go to the view's overlay node;
    // nothing without one.
    void OnGridMessage(const Messaging::MessageBatch& batch);
    // The view's overlay node (null when its settings ask for no overlays).
    fRenderGrid* Overlay() const;
    float Gamma() const { return m_gamma; }
    // One per bound light: its shadow state (in the light's table at this view's slot) and its
    // directional shadow node under the shadow container.
    struct DirectionalShadow
    {
        fRenderNode* container;
        fRenderViewContext* constants;
        fRenderNode* collection;
        fRenderDirectionalLight* light;
        std::unique_ptr<fRenderShadowCascades> state;
        std::unique_ptr<fRenderNode> node;
        uint32_t technique;
        DirectionalShadowSettings settings;
    };
    // A frame-graph shader binder (null outside the frame graph).
    fShaderParameterBinder* ShaderBinder(uint32_t slot) const { return slot < kShaderBinderCount ? m_shaderBinders[slot].get() : nullptr; }
    const fArray<DirectionalShadow*>& Shadows() const { return m_shadows; }
    // The shadow collection's light list.
    const fArray<fRenderDirectionalLight*>& BoundLights() const { return m_boundLights; }
    const fArray<fRenderDirectionalLight*>& LpvLights() const { return m_lpvLights; }
    int64_t LpvUsers() const { return m_lpvUsers; }
    fRenderNode* ShadowContainer() const { return m_shadowContainer.get(); }
    fRenderNode* ShadowCollectionNode() const { return m_shadowCollection.get(); }
    fRenderNode* LpvNode() const { return m_lpvNode.get(); }
    // The volume's binder on the four scene passes (the node's; null when the factory made a
    // node that keeps no volume).
    fShaderParameterBinder* LpvBinder() const { return m_lpvBinder; }
    const LightPropagationVolumeSettings& LpvSettings() const { return m_lpvSettings; }
    const DirectionalShadowSettings& ShadowSettings() const { return m_shadowSettings; }
    // Whether the quality level switched the view's reflections on (any thread).
    bool ReflectionsOn() const { return m_reflectionOn.load(std::memory_order_relaxed); }
    // The deferred shadow texture (while the collection exists and the view is active).
    f3dTexture* ShadowTexture() const { return m_shadowTexture.Texture(); }

private:
    fRenderNode* MakeNode(MainViewNodeKind kind, const fArray<float>& parameters);
    // The culling node's list globals on the view's draws, except on a capture view.
    void BindForwardPlusLists(ForwardPlusNodeControl& forwardPlus);
    void SetVolumeAtmosphericsView();
    void SetSkyView();
    void SetAmbientOcclusionParameters(uint32_t quality);
    // Hands the occlusion its depth inputs and publishes its globals in the main render view, or
    // takes both back.
    void BindAmbientOcclusion(bool bind);
    // Attaches the reflection node to the frame graph's targets (or detaches it), and keeps
    // "gScreenSpaceReflectionEnabled" at 1 exactly while the node is attached and enabled.
    void BindReflection(bool bind);
    void SetReflectionLevel(uint32_t level);
    void UpdateReflectionFlag();
    void CreatePrePassView();
    void DestroyPrePassView();
    void SetMainClear(uint32_t mask);
    void DeclareLinearDepth();
    void BindPrePassTargets();
    void UnbindPrePassTargets();
    void BindHighlightTargets();
    void UnbindHighlightTargets();
    void SetHighlightInputs(fTargetBinder* colour, fTargetBinder* depth);
    void HoldHighlightBinders(bool hold);
    void SetPassInputs(bool bind);
    void PointWrappers();
    void PinTarget(uint32_t slot);
    void CreateShaderBinders();
    void AddShaderBinders(bool add);
    void DestroyShaderBinders();
    void CreateShadowCollection();
    void DestroyShadowCollection();
    void CreateShadowTarget();
    void ClearShadowTarget();
    void CreateLightPropagationVolume();
    void DestroyLightPropagationVolume();

    CameraRenderPayload m_description;
    MainViewContext m_context;
    std::unique_ptr<fRenderViewContext> m_viewConstants;
    std::unique_ptr<fRenderNode> m_root;
    std::unique_ptr<fRenderNode> m_setup;
    std::unique_ptr<fRenderView> m_mainView;
    std::unique_ptr<fRenderPassNode> m_passes[4];
    std::unique_ptr<fRenderView> m_prePassView;
    std::unique_ptr<fRenderPassNode> m_prePassNode;
    std::unique_ptr<fRenderView> m_highlightView;
    std::unique_ptr<fRenderPassNode> m_highlightPassNode;
    std::unique_ptr<fRenderTargetNode> m_forwardPlusTarget;
    std::unique_ptr<fRenderTargetNode> m_extraTarget;
    std::unique_ptr<WaterSurfaceDrawNode> m_waterDraw;
    // Effect nodes by kind (index kind - kDepthBlit); null where the payload made none.
    std::unique_ptr<fRenderNode> m_nodes[9];
    PostEffectFactory m_recordingPostEffects;
    std::unique_ptr<PostProcessChain> m_postChain;
    fRenderTargetPool m_pool;
    SymbolHandle m_name;
    SymbolHandle m_targetNames[kTargetCount];
    // Texture wrappers and target binders of the named targets (slot order).
    std::unique_ptr<fRenderTexture> m_textures[kTargetCount];
    std::unique_ptr<fTargetBinder> m_binders[kTargetCount];
    // A held copy counts a use on its pooled slot, so that targets of equal description never
    // share a texture within a frame.
    fRenderTargetHandle m_held[kTargetCount];
    mutable fRenderTexture m_outputTexture;
    int32_t m_prePassUsers = 0;
    int32_t m_normalPrePassUsers = 0;
    uint8_t m_prePassExists = 0;
    uint8_t m_prePassHasNormals = 0;
    uint32_t m_packedUIColours[4] = {};
    float m_highlightRect[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    bool m_highlightVisible = false;
    bool m_aoBound = false;
    // The reflection node's enabled state as the quality level left it (read by the park log).
    std::atomic<bool> m_reflectionOn{false};
    float m_gamma = 2.2f;
    std::unique_ptr<fShaderParameterBinder> m_shaderBinders[kShaderBinderCount];
    // The lighting's environment binders the main render view took at the frame graph's build.
    fArray<fShaderParameterBinder*> m_environmentBinders;
    fArray<DirectionalShadow*> m_shadows;
    fArray<fRenderDirectionalLight*> m_boundLights;
    fArray<fRenderDirectionalLight*> m_lpvLights;
    int64_t m_lpvUsers = 0;
    std::unique_ptr<fRenderNode> m_shadowContainer;
    std::unique_ptr<fRenderNode> m_shadowCollection;
    DirectionalShadowSettings m_shadowSettings;
    fRenderTexture m_shadowTexture;
    std::unique_ptr<fRenderNode> m_lpvNode;
    LightPropagationVolumeSettings m_lpvSettings;
    fShaderParameterBinder* m_lpvBinder = nullptr;
};

// The world's camera views.
class MainViewFactory final : public SceneViewFactory
{
public:
    explicit MainViewFactory(const MainViewContext& context) : m_context(context) {}
    SceneView* CreateView(uint32_t cameraHandle, const SceneViewCameraRecord& record) override;
    MainViewContext& Context() { return m_context; }

private:
    MainViewContext m_context;
};

// A world's view system over the render system: main views under its views node, composited by
// its output node. The backend takes it as its views sub-system.
// resources: where the views' named resources (the post effects' textures) are found; null:
// nowhere, so they keep the default texture.
void CreateWorldViewSystem(SceneGraphBackend& backend, RenderSystem* renderSystem, ResourceProvider* resources = nullptr);
