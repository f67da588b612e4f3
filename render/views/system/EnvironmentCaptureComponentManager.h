// The "EnvironmentCapture" component: capture points from which the scene is rendered into the
// environment maps. The simulation side joins the entity to the render table with its 16-byte
// record; the render side keeps one probe per render object in the render system's cube-map pass
// node and, while the render system's nodes exist and the world is active, the capture views
// (camera views of fixed square size that run only through their cube-face passes) and the two
// capture targets whose textures the world's environment binders read.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/system/RenderSystem.h"

#include <atomic>
#include <cstdint>

class CubeFacePass;
class CubeMapPassNode;
class MainView;
class RenderComponentTable;
class SceneGraphViewSystem;
class SceneLightingSystem;
struct CameraRenderPayload;
struct CubeCaptureTarget;

// The component specification, as the prefab data fills it.
struct EnvironmentCaptureSpec
{
    const char* text;  // not read
    uint8_t drivesGlobalCapture;
};

class EnvironmentCaptureComponentManager final : public ComponentManagerBase
{
public:
    EnvironmentCaptureComponentManager();
    ~EnvironmentCaptureComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(EnvironmentCaptureSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The world's render side; captures added before it join it then.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend);
    uint64_t CaptureCount() const { return m_rows.Count(); }
    uint32_t RenderKind() const { return m_kind; }

private:
    void JoinRenderSide(EntityID entity, uint8_t drivesGlobal);

    CullingVolumeRows<uint8_t> m_rows;  // the drives-global byte
    RenderComponentTable* m_table = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
};

class EnvironmentCaptureRenderHandler final : public SceneGraphComponentHandler,
                                              public RenderSystemClient,
                                              public RenderSystemLevelClient,
                                              public SceneFrameListener,
                                              public SceneTransformListener
{
public:
    explicit EnvironmentCaptureRenderHandler(SceneGraphBackend* backend) : m_backend(backend) {}
    ~EnvironmentCaptureRenderHandler() override;

    void OnRendererAttach(SceneGraphBackend& backend, void* context, void* second) override;
    void OnRendererDetach(SceneGraphBackend& backend) override;
    void OnWorldActivated(SceneGraphBackend& backend) override;
    void OnWorldDeactivated(SceneGraphBackend& backend) override;
    // A handle that already has a probe makes none.
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;

    // Builds the capture views, their passes and the two targets; nothing when built.
    void Enable() override;
    // Takes them down again; nothing when not built. The environment binders stay empty after.
    void Disable() override;
    void ReleaseOutputTargets() override {}
    void ApplyQualitySettings(const RenderQualitySettings&) override {}
    void ApplyGamma(const DisplaySettings&) override {}
    void Resize() override {}
    // Without a scene renderer the render system's frame runs the capture's frame step.
    void FrameSetUp(float, float) override;
    // Capture views take one effect level below the rest.
    void SetLevel(uint32_t level) override;

    void OnFrameSetUp(double, double, SceneGraphBackend&) override { FrameUpdate(); }
    void OnFrameSecond() override {}
    void OnFrameThird() override {}
    void OnFrameEnd() override {}
    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) override;
    // Requests the updates that are due and, while a capture runs, keeps the capture views'
    // target pools.
    void FrameUpdate();
    // A target is captured again this many frames after its last request (a minute at 60).
    static constexpr uint64_t kRecaptureFrames = 3600;
    static constexpr uint64_t kNeverRequested = ~0ull;
    // Due when not queued and never requested, moved since its last capture started, or its last
    // request is kRecaptureFrames old.
    static bool CaptureDue(const CubeCaptureTarget& target, uint64_t lastRequest, uint64_t frame);

    // The capture view payload: a square view of the node's face size with a depth pre-pass and
    // reduced quality, never composited.
    static CameraRenderPayload CaptureViewPayload(uint32_t size);

    bool ViewsBuilt() const { return m_built; }
    uint64_t ViewCount() const { return m_views.Count(); }
    MainView* View(uint64_t i) const { return m_views[i]; }
    CubeFacePass* Pass(uint64_t i) const { return m_passes[i]; }
    CubeCaptureTarget* Target(uint32_t i) const { return i < 2 ? m_targets[i] : nullptr; }
    uint64_t ProbeCount() const { return m_probes.Count(); }
    CubeCaptureTarget* FindProbe(uint32_t handle) const;
    CubeMapPassNode* PassNode() const { return m_node; }
    // The capture views and probes as of the last change, readable from any thread (the park's
    // render line).
    uint32_t PublishedViews() const { return m_publishedViews.load(std::memory_order_relaxed); }
    uint32_t PublishedProbes() const { return m_publishedProbes.load(std::memory_order_relaxed); }

private:
    void DestroyProbes();
    void Publish();

    SceneGraphBackend* m_backend;
    SceneGraphViewSystem* m_viewSystem = nullptr;
    RenderSystem* m_renderSystem = nullptr;
    CubeMapPassNode* m_node = nullptr;
    SceneLightingSystem* m_lighting = nullptr;
    RenderSystemClientLink m_link;
    bool m_attached = false;
    fArray<MainView*> m_views;
    fArray<CubeFacePass*> m_passes;
    CubeCaptureTarget* m_targets[2] = {};
    uint64_t m_lastRequest[2] = {kNeverRequested, kNeverRequested};
    uint64_t m_frame = 0;
    fHashMap<uint32_t, CubeCaptureTarget*> m_probeMap;
    fArray<CubeCaptureTarget*> m_probes;
    fArray<uint32_t> m_probeHandles;
    bool m_built = false;
    std::atomic<uint32_t> m_publishedViews{0};
    std::atomic<uint32_t> m_publishedProbes{0};
};
