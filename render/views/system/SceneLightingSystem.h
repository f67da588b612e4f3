// The render side of a world's lights: the directional lights of the main light set (at most
// three), the local point and spot lights as fixed 56-byte records that the light list reads,
// their transforms, the shadow-casting directional lights the view system binds to its views,
// and the environment-map scales of the "Envmaps" parameters. Render side only; no lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/system/RenderSystem.h"

#include <cstdint>

class SceneGraphViewSystem;
class fRenderDirectionalLight;

// What the light list and the forward-plus nodes read; the layout is fixed.
struct LocalLightRecord
{
    static constexpr uint32_t kSwitchedOff = 0x80;
    static constexpr uint32_t kSpot = 2;

    float position[3];
    uint32_t kind;  // the light type in the low bits; kSwitchedOff when off
    float direction[3];
    float radius;
    float colour[3];
    float inverseRadiusSquared;
    float spotScale;  // 1 / (1 - cos(angle / 2)) for spot lights, else 0
    float spotBias;   // -(spotScale * cos(angle / 2)) for spot lights, else 1
};
static_assert(sizeof(LocalLightRecord) == 56, "the light list reads 56-byte records");

class LocalLightArrayListener
{
public:
    virtual void OnLocalLights(const LocalLightRecord* lights, uint32_t count) = 0;

protected:
    ~LocalLightArrayListener() = default;
};

class SceneLightingSystem final : public SceneGraphSubSystem,
                                  public SceneTransformListener,
                                  public SceneFrameListener,
                                  public SceneParameterListener,
                                  public RenderSystemClient
{
public:
    static constexpr uint32_t kMaxDirectionalLights = 3;

    SceneLightingSystem() = default;
    ~SceneLightingSystem() override;

    void Init(SceneGraphBackend* backend, RenderSystem* renderSystem, SceneGraphViewSystem* viewSystem);
    void Activate() override;
    void Deactivate() override;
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

    // The main light set's directional list.
    uint32_t DirectionalLightCount() const { return m_directionalCount; }
    fRenderDirectionalLight* DirectionalLight(uint32_t i) const { return i < m_directionalCount ? m_directional[i] : nullptr; }
    fRenderDirectionalLight* FindDirectionalLight(uint32_t handle) const;
    uint32_t LocalLightCount() const { return uint32_t(m_localHandles.Count()); }
    const LocalLightRecord* LocalLights() const { return m_localLights.Data(); }
    const LocalLightRecord* FindLocalLight(uint32_t handle) const;
    float EnvmapDiffuseScale() const { return m_envmapDiffuseScale; }
    float SpeedTreeEnvmapDiffuseScale() const { return m_speedTreeEnvmapDiffuseScale; }
    bool Enabled() const { return m_enabled != 0; }

    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) override;
    void OnFrameSetUp(double, double, SceneGraphBackend&) override {}
    void OnFrameSecond() override {}
    void OnFrameThird() override {}
    void OnFrameEnd() override {}
    bool ReadyForParameters() override { return m_initialised; }
    void ApplyParameter(const fRenderParameter& value) override;

    void Enable() override;
    void Disable() override;
    void ReleaseOutputTargets() override {}
    void ApplyQualitySettings(const RenderQualitySettings&) override {}
    void ApplyGamma(const DisplaySettings&) override {}
    void Resize() override {}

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

    bool ShadowsOn() const;
    void Bind(DirectionalRow& row);
    void Unbind(DirectionalRow& row);
    void RemoveDirectionalRow(uint32_t row);
    void RemoveLocalRow(uint32_t row);
    void NotifyLights();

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
    fRenderDirectionalLight* m_directional[kMaxDirectionalLights] = {};
    uint32_t m_directionalCount = 0;
    float m_envmapDiffuseScale = 1.5f;
    float m_speedTreeEnvmapDiffuseScale = 1.0f;
    fArray<LocalLightArrayListener*> m_listeners;
};
