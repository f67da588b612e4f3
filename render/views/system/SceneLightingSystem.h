// The render side of a world's lights: the directional lights of the main light set (at most
// three), the local point and spot lights as fixed 56-byte records that the light list reads,
// their transforms, the shadow-casting directional lights the view system binds to its views,
// the two environment maps with their binders, the world's atmospherics and sky occlusion nodes
// under a root that hangs in the render system's node list while enabled, and the "Atmospherics"
// and "Envmaps" parameters. It owns the light binding table (a binding per pass list) the scene
// is drawn with, answers the light query of the nodes that shade with its lights and feeds the
// forward-plus light list. Render side only; no lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "render/core/fRenderParameter.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneLightInterfaces.h"
#include "render/views/system/SceneLocalLightBinder.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct OcclusionTile;
class SceneGraphViewSystem;
class fRenderDirectionalLight;
class fRenderLightingBinder;
class fRenderLightingState;

class SceneLightingSystem final : public SceneGraphSubSystem,
                                  public SceneTransformListener,
                                  public SceneFrameListener,
                                  public SceneParameterListener,
                                  public SceneLightQuery,
                                  public RenderSystemClient
{
public:
    static constexpr uint32_t kMaxDirectionalLights = 3;

    SceneLightingSystem() = default;
    ~SceneLightingSystem() override;

    // Without a view system given, the backend's one (which exists before the lighting's Init).
    void Init(SceneGraphBackend* backend, RenderSystem* renderSystem, SceneGraphViewSystem* viewSystem = nullptr);
    void Activate() override;
    void Deactivate() override;
    void RegisterMessageReceivers(Messaging::Manager* messaging) override;
    void UnregisterMessageReceivers() override;
    void Shutdown();

    // A handle already present, or a directional light beyond the third, is ignored.
    void AddDirectionalLight(uint32_t handle, const float colour[3], int32_t shadowKind);
    // `colour` holds r, g, b (and the component's radius, unread here).
    void AddLocalLight(uint32_t handle, uint32_t kind, const float colour[4], float radius, float angle);
    void RemoveLights(const uint32_t* handles, uint32_t count);
    void SetDirectionalColour(uint32_t handle, const float colour[3]);
    void SetShadowKind(uint32_t handle, int32_t kind);
    void SetLocalLightOn(uint32_t handle, bool on);
    void SetLocalLightKind(uint32_t handle, uint32_t kind);
    void SetLocalLightRadius(uint32_t handle, float radius);
    void SetSpotAngle(uint32_t handle, float angle);

    void AddLightArrayListener(LocalLightArrayListener* l) { m_listeners.PushBack(l); }
    void RemoveLightArrayListener(LocalLightArrayListener* l) { m_listeners.RemoveAll(l); }

    // The light query over the main light set.
    fRenderDirectionalLight* DirectionalLight(uint32_t i) const override;
    uint32_t DirectionalLightCount() const override;
    uint32_t DirectionalLightCapacity() const override { return kMaxDirectionalLights; }
    void* PointLight(uint32_t i) const override;
    uint32_t PointLightCount() const override;
    uint32_t PointLightCapacity() const override;
    void* SpotLight(uint32_t i) const override;
    uint32_t SpotLightCount() const override;
    uint32_t SpotLightCapacity() const override;
    fRenderLightingState* Environment() const override { return m_bindings; }

    // One light binding per pass list (main, depth, depth and normal, the two shadow lists,
    // highlight), each at its pass list's index; the main one's light set holds the directional
    // lights. The render system draws with this table while the lighting exists.
    fRenderLightingState* LightBindings() const { return m_bindings; }
    uint32_t MainListIndex() const { return m_mainListIndex; }
    fRenderLightingState* MainLightSet() const;
    // Two zeroed values the main light set carries for the lighting module.
    struct LightSetExtra
    {
        uint64_t values[2] = {};
    };
    const LightSetExtra* MainLightSetExtra() const { return m_lightSetExtra.get(); }
    ForwardPlusLightList* LightList() const { return m_lightList.get(); }
    fRenderDirectionalLight* FindDirectionalLight(uint32_t handle) const;
    uint32_t LocalLightCount() const { return uint32_t(m_localHandles.Count()); }
    const LocalLightRecord* LocalLights() const { return m_localLights.Data(); }
    const LocalLightRecord* FindLocalLight(uint32_t handle) const;
    float EnvmapDiffuseScale() const { return m_diffuseScale ? m_diffuseScale->value : 1.5f; }
    float SpeedTreeEnvmapDiffuseScale() const { return m_speedTreeScale ? m_speedTreeScale->value : 1.0f; }
    bool Enabled() const { return m_enabled != 0; }
    // Counts as of the last change, readable from any thread (the park's log lines): directional
    // lights, local lights and the local lights switched on.
    uint32_t PublishedDirectionalLights() const { return m_publishedDirectional.load(std::memory_order_relaxed); }
    uint32_t PublishedLocalLights() const { return m_publishedLocal.load(std::memory_order_relaxed); }
    uint32_t PublishedLitLocalLights() const { return m_publishedLit.load(std::memory_order_relaxed); }
    SceneGraphViewSystem* ViewSystem() const { return m_viewSystem; }
    RenderSystem* GetRenderSystem() const { return m_renderSystem; }

    // The terrain's occlusion bounds and tiles go to the sky-occlusion node in the order they
    // arrive; a node that takes none (a recording stand-in) lets the messages drop them.
    void OnOcclusionMessages(const Messaging::MessageBatch& batch);

    fRenderNode* RootNode() const { return m_root.get(); }
    fRenderNode* AtmosphericsNode() const { return m_atmospherics.get(); }
    fRenderNode* SkyOcclusionNode() const { return m_skyOcclusionNode.get(); }
    fRenderNode* SkyResources() const { return m_skyResources; }
    f3dTexture* DiffuseEnvironmentMap() const { return m_diffuseMap.Texture(); }
    f3dTexture* SpecularEnvironmentMap() const { return m_specularMap.Texture(); }
    fTextureParameterBinder* DiffuseMapBinder() const { return m_diffuseMapBinder.get(); }
    fTextureParameterBinder* SpecularMapBinder() const { return m_specularMapBinder.get(); }
    // The binders a main view takes, in its order: the four environment binders (diffuse scale,
    // tree scale, diffuse map, specular map), then the local light binder that gives the view's
    // draws the forward-plus list's nearest lights. The views remove the same ones when they
    // release their graph.
    static constexpr uint32_t kViewBinders = 5 + SkyOcclusionReceiver::kViewBinders + SceneViewGlobals::kViewBinders;
    uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) const;
    // The local lights the last main view drawn gave its draws; any thread may read it.
    uint32_t LocalLightsBound() const { return m_localLightBinder ? m_localLightBinder->LastBound() : 0; }
    // The atmospherics node's parameters as the last "Atmospherics" entry set them (null before).
    const fRenderParameterGroup* AtmosphericsParameters() const { return m_atmosphericsParameters.get(); }
    uint32_t AtmosphericsQuality() const { return m_atmosphericsQuality; }

    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) override;
    void OnFrameSetUp(double, double, SceneGraphBackend&) override { FrameUpdate(); }
    void OnFrameSecond() override {}
    void OnFrameThird() override {}
    void OnFrameEnd() override {}
    bool ReadyForParameters() override { return m_atmospherics != nullptr; }
    void ApplyParameter(const fRenderParameter& value) override;

    void Enable() override;
    void Disable() override;
    void ReleaseOutputTargets() override {}
    void ApplyQualitySettings(const RenderQualitySettings& settings) override;
    void ApplyGamma(const DisplaySettings&) override {}
    void Resize() override {}
    // Without a scene renderer the render system's frame runs the lighting's frame step.
    void FrameSetUp(float, float) override;
    // The pool's upkeep.
    void FrameUpdate();

private:
    struct DirectionalRow
    {
        uint32_t handle;
        fRenderDirectionalLight* light;
        int32_t shadowKind;
        // Whether the view system holds the light: unbinding follows this, not the shadow quality
        // read again, so no binding outlives its light.
        bool bound;
    };

    void CreateLightBindings();
    bool ShadowsOn() const;
    void Bind(DirectionalRow& row);
    void Unbind(DirectionalRow& row);
    void RemoveDirectionalRow(uint32_t row);
    void RemoveLocalRow(uint32_t row);
    void NotifyLights();
    void PublishCounts();

    SceneGraphBackend* m_backend = nullptr;
    RenderSystem* m_renderSystem = nullptr;
    SceneGraphViewSystem* m_viewSystem = nullptr;
    bool m_initialised = false;
    uint8_t m_enabled = 0;
    RenderSystemClientLink m_clientLink;
    fHashMap<uint32_t, uint32_t> m_directionalMap;
    fHashMap<uint32_t, uint32_t> m_localMap;
    fArray<DirectionalRow> m_directionalRows;
    fArray<uint32_t> m_localHandles;
    fArray<LocalLightRecord> m_localLights;
    fRenderLightingState* m_bindings = nullptr;
    fRenderLightingBinder* m_mainBinding = nullptr;  // held by m_bindings
    uint32_t m_mainListIndex = 0;
    std::unique_ptr<LightSetExtra> m_lightSetExtra;
    std::unique_ptr<ForwardPlusLightList> m_lightList;
    std::unique_ptr<SceneLocalLightBinder> m_localLightBinder;
    fArray<LocalLightArrayListener*> m_listeners;
    std::unique_ptr<fRenderTargetPool> m_pool;
    std::unique_ptr<fRenderNode> m_root;
    std::unique_ptr<fRenderNode> m_atmospherics;
    std::unique_ptr<fRenderNode> m_skyOcclusionNode;
    fRenderNode* m_skyResources = nullptr;
    fRenderTexture m_diffuseMap;
    fRenderTexture m_specularMap;
    std::unique_ptr<fTextureParameterBinder> m_diffuseMapBinder;
    std::unique_ptr<fTextureParameterBinder> m_specularMapBinder;
    std::unique_ptr<fFloatParameterBinder> m_diffuseScale;
    std::unique_ptr<fFloatParameterBinder> m_speedTreeScale;
    std::unique_ptr<fRenderParameterGroup> m_atmosphericsParameters;
    uint32_t m_atmosphericsQuality = 0;
    SkyOcclusionReceiver* m_skyOcclusion = nullptr;  // the node's face, null without it
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_occlusionReceiver = nullptr;
    uint32_t m_litLocal = 0;
    std::atomic<uint32_t> m_publishedDirectional{0};
    std::atomic<uint32_t> m_publishedLocal{0};
    std::atomic<uint32_t> m_publishedLit{0};
};

// A world's lighting over the render system, made after its view system (whose bindings it
// feeds); the backend takes it as its lighting sub-system.
void CreateWorldLightingSystem(SceneGraphBackend& backend, RenderSystem* renderSystem);
