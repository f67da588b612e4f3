// The world's owner of its views: one per camera, keyed by the camera's render handle. It passes
// camera transforms and properties to the views, applies scene-graph parameter trees to them,
// loads the named view resources (textures from asset packages), keeps the shadow-casting lights
// that views with a non-zero lighting complexity bind, and is a client of the render system,
// which tells it when to build, release and resize the views' nodes. Render side only; callers
// serialise (no lock of its own).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/fRenderParameter.h"
#include "render/views/CameraComponentManager.h"
#include "render/views/CameraRenderPayload.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneView.h"

#include <cstdint>
#include <list>
#include <memory>

class RenderComponentTable;
class ViewCompositeNode;
class f3dTexture;
class fRenderParameter;
class fRenderTexture;

// A package's stream as the view resources see it: requests keep a package loaded.
class ViewPackageStream;
class ViewResourcePackages
{
public:
    virtual ~ViewResourcePackages() = default;
    // The package's stream with one request added, or null while the package only starts loading.
    virtual ViewPackageStream* RequestPackage(const char* packageName) = 0;
    virtual void AddRequest(ViewPackageStream* stream) = 0;
    virtual void RemoveRequest(ViewPackageStream* stream) = 0;
    virtual bool IsLoaded(ViewPackageStream* stream) const = 0;
    // The texture asset of the loaded package, or null when it does not resolve. Not counted.
    virtual f3dTexture* ResolveTexture(ViewPackageStream* stream, const char* assetName) = 0;
};

// A camera's view is made from the camera's render payload.
using SceneViewCameraRecord = CameraRenderPayload;

// Makes a camera's view (the world's main views; tests make their own).
class SceneViewFactory
{
public:
    virtual ~SceneViewFactory() = default;
    virtual SceneView* CreateView(uint32_t cameraHandle, const SceneViewCameraRecord& record) = 0;
};

class SceneGraphViewSystem final : public DebugTabValue,
                                   public SceneGraphSubSystem,
                                   public SceneTransformListener,
                                   public SceneFrameListener,
                                   public SceneParameterListener,
                                   public RenderSystemClient,
                                   public RenderSystemLevelClient,
                                   public CameraViewSink
{
public:
    static constexpr uint32_t kPostEffectTextureCount = 5;
    struct PostEffectTexture
    {
        const char* symbol;
        const char* package;
        const char* asset;
    };
    static const PostEffectTexture kPostEffectTextures[kPostEffectTextureCount];

    struct ViewBinding
    {
        fRenderDirectionalLight* light;
        uint32_t shadowKind;
    };

    explicit SceneGraphViewSystem(SceneViewFactory* factory);
    // The view system owns the factory.
    explicit SceneGraphViewSystem(std::unique_ptr<SceneViewFactory> factory);
    ~SceneGraphViewSystem() override;

    // The backend attached to the renderer: nodes made, listeners joined, post-effect textures
    // registered. `defaultTexture` stands in for a resource until it loads.
    void Init(SceneGraphBackend* backend, RenderSystem* renderSystem, ViewResourcePackages* packages,
              f3dTexture* defaultTexture);
    void Activate() override;
    void Deactivate() override;
    void RegisterGridReceivers(Messaging::Manager* messaging);
    void UnregisterGridReceivers();
    // The backend's receiver registration carries the views' grid receivers.
    void RegisterMessageReceivers(Messaging::Manager* messaging) override { RegisterGridReceivers(messaging); }
    void UnregisterMessageReceivers() override { UnregisterGridReceivers(); }
    void Shutdown();

    // One view per camera: a second record for a known handle makes none.
    SceneView* CreateView(uint32_t cameraHandle, const SceneViewCameraRecord& record);
    void RemoveView(uint32_t cameraHandle);
    void SetCameraZNear(uint32_t cameraHandle, float value);
    void SetCameraZFar(uint32_t cameraHandle, float value);
    void SetCameraAspectRatio(uint32_t cameraHandle, float value);
    void SetCameraFOVY(uint32_t cameraHandle, float value);
    void SetLightingComplexity(SceneView* view, int32_t value);
    SceneView* FindView(uint32_t cameraHandle) const;
    SceneView* FindViewByCamera(uint64_t entityId) const;

    void RegisterResource(const SymbolHandle& symbol, const char* packageName, const char* assetName);
    void ResolvePendingResources();
    // The texture of a view resource, or null when it was never registered.
    fRenderTexture* ResourceTexture(const SymbolHandle& symbol) const;
    const SymbolHandle& PostEffectSymbol(uint32_t i) const { return m_postEffectSymbols[i]; }
    bool ResourcesPending() const { return m_resourcesPending != 0; }
    uint64_t PendingResourceCount() const { return m_pending.size(); }
    // The resources registered, and those whose package gave their texture.
    uint64_t ResourceCount() const { return m_resources.Size(); }
    uint64_t ResolvedResourceCount() const;
    // The view system keeps the packages it was started with (Init's, which then outlive it).
    void AdoptPackages(std::unique_ptr<ViewResourcePackages> packages) { m_ownedPackages = std::move(packages); }

    void AddBinding(fRenderDirectionalLight* light, uint32_t shadowKind);
    void RemoveBinding(fRenderDirectionalLight* light);
    const fArray<ViewBinding>& Bindings() const { return m_bindings; }

    // Rows 0-2 of the camera's transform with lane 3 cleared, row 3 with lane 3 set; identity
    // beyond the views.
    fMatrix44 GetViewCameraMatrix(uint32_t index) const;
    const fArray<SceneView*>& Views() const { return m_views; }
    // The target pool report of view viewIndex (nothing past the views, or for a view without a
    // pool). The view system's debug screen ("SceneGraphViewSystem") shows it, one tab per view
    // ("View %u"); the screen is registered from Init until the system goes.
    void PrintTargetReport(uint32_t viewIndex, DebugValuePage& page) const;
    fStringA GetName() const override { return fStringA("Views"); }
    uint32_t GetTabCount() const override { return uint32_t(m_views.Count()); }
    fStringA GetTabName(uint32_t index) const override;
    void DrawTab(uint32_t index, DebugValuePage& page) override { PrintTargetReport(index, page); }
    bool Enabled() const { return m_enabled != 0; }
    fRenderNode* RootNode() const { return m_root.get(); }
    fRenderNode* ViewsNode() const { return m_viewsNode.get(); }
    ViewCompositeNode* OutputNode() const { return m_outputNode.get(); }

    // Receivers of the camera messages (render thread, in the camera message tasks). A handle
    // without a view is skipped.
    void OnCameraViewports(const Messaging::MessageBatch& batch) override;
    void OnCameraProperties(const Messaging::MessageBatch& batch) override;
    // The camera handler's apply step.
    void CreateCameraView(uint32_t cameraHandle, const CameraRenderPayload& payload) override { CreateView(cameraHandle, payload); }
    void RemoveCameraView(uint32_t cameraHandle) override { RemoveView(cameraHandle); }

    // Backend listeners.
    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) override;
    void OnFrameSetUp(double deltaTime, double rate, SceneGraphBackend& backend) override;
    void OnFrameSecond() override {}
    void OnFrameThird() override {}
    void OnFrameEnd() override {}
    bool ReadyForParameters() override { return !m_views.IsEmpty(); }
    void ApplyParameter(const fRenderParameter& value) override;

    // Render system client.
    void Enable() override;
    void Disable() override;
    void ReleaseOutputTargets() override;
    void ApplyQualitySettings(const RenderQualitySettings& settings) override;
    void ApplyGamma(const DisplaySettings& settings) override;
    void Resize() override;
    void SetLevel(uint32_t level) override;
    // Without a scene renderer the render system's frame runs the views' frame set-up.
    void FrameSetUp(float deltaTime, float timeScale) override;

private:
    struct PendingResource
    {
        SymbolHandle symbol;
        fStringA package;
        fStringA asset;
    };
    struct ResourceBinding
    {
        fRenderTexture* texture;
        ViewPackageStream* stream;
        bool resolved = false;  // the texture is the package's, not the default
    };

    void SetOutputInputs();
    void ActivateView(SceneView* view);
    void SetCameraValue(uint32_t cameraHandle, float frCamera::*field, float value);
    void DestroyView(SceneView* view);

    std::unique_ptr<SceneViewFactory> m_ownedFactory;
    SceneViewFactory* m_factory;
    RenderSystem* m_renderSystem = nullptr;
    SceneGraphBackend* m_backend = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    std::unique_ptr<ViewResourcePackages> m_ownedPackages;
    ViewResourcePackages* m_packages = nullptr;
    f3dTexture* m_defaultTexture = nullptr;
    fHashMap<uint32_t, SceneView*> m_viewMap;
    fArray<SceneView*> m_views;
    std::unique_ptr<fRenderNode> m_root;
    std::unique_ptr<fRenderNode> m_viewsNode;
    std::unique_ptr<ViewCompositeNode> m_outputNode;
    uint8_t m_enabled = 0;
    RenderSystemClientLink m_clientLink;
    std::list<PendingResource> m_pending;
    fHashMap<SymbolHandle, ResourceBinding> m_resources;
    SymbolHandle m_postEffectSymbols[kPostEffectTextureCount];
    uint8_t m_resourcesPending = 0;
    fArray<ViewBinding> m_bindings;
    DebugPageContainer m_debugPages{"SceneGraphViewSystem", "Render"};
    std::unique_ptr<DebugContainerScreen> m_debugScreen;
};
