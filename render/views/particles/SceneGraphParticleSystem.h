// The render side of a world's "Particle" components: one row per render object with an effect
// (its instance registered with the particle renderer), stepped every frame with the game's step,
// placed from the render objects' transforms, handed to the views it is visible in, and driven by
// the 'ppum' parameter messages. Render thread only: the backend calls every operation.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/world/Message.h"
#include "render/particles/ParticleDrawParameters.h"
#include "render/views/SceneGraphBackend.h"

#include <atomic>
#include <cstdint>

class frParticleRenderer;
class ParticleInstanceInterface;
class ResourceContext;
struct ParticleEffectDef;

namespace Messaging
{
class Manager;
}

// 'ppum': one parameter change of one row's effect {row handle; kind; 12-byte payload}.
class ParticleParameterUpdate : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("ppum");
    static constexpr uint32_t kKinds = 16;
    explicit ParticleParameterUpdate(const MessageTypeInfo& type) : Message(type) {}

    uint32_t handle = ~0u;
    uint32_t kind = 0;
    uint8_t payload[12] = {};
    uint32_t pad = 0;
};
static_assert(sizeof(ParticleParameterUpdate) == 48);

class SceneGraphParticleSystem final : public SceneGraphSubSystem,
                                       public SceneTransformListener,
                                       public SceneViewPassListener,
                                       public SceneFrameListener,
                                       public ParticleDrawParameters
{
public:
    explicit SceneGraphParticleSystem(frParticleRenderer* renderer);
    ~SceneGraphParticleSystem() override;

    // A row per new handle with an instance of the effect (made through the instance factory in
    // the context); a handle that has a row keeps its instance. An effect that makes no instance
    // makes no row.
    void AddParticles(const uint32_t* handles, ParticleEffectDef* const* effects, ResourceContext* context, uint64_t count);
    void RemoveParticles(const uint32_t* handles, uint64_t count);
    // The instance of a handle's row, or null.
    ParticleInstanceInterface* InstanceOf(uint32_t handle) const;
    uint32_t RowCount() const { return uint32_t(m_handles.Count()); }
    // Rows handed to at least one view in the last view pass.
    uint32_t RowsInViews() const { return m_rowsInViews; }
    // Live particles of every row's instance (children included) at the last frame set-up; any
    // thread.
    uint32_t LiveParticles() const { return m_liveParticles.load(std::memory_order_relaxed); }
    // Each row as the last frame set-up saw it, for the park's log: the effect's name, the row
    // instance's own live sprites and its children's, the starts applied and the render side's
    // time between its last two starts (0 with fewer than two), and what its children still had
    // alive when the last start came, and its own live sprites averaged over render side time.
    // Any thread.
    struct RowReport
    {
        const char* effect;
        uint32_t live;
        uint32_t childLive;
        uint32_t starts;
        float startInterval;
        uint32_t childLiveAtStart;  // the children's live sprites when the last start came
        // The own live count weighted by step over the last whole window of kLiveWindowSeconds
        // (over the steps so far until one is whole): one step's count moves with the random
        // lives and speeds of the particles due to die around it, the mean settles.
        float meanLive;
    };
    static constexpr double kLiveWindowSeconds = 10.0;
    void CopyRowReports(fArray<RowReport>& out) const;

    // The sub-system's life with the backend.
    void AttachRenderer(SceneGraphBackend& backend) override;
    void DetachRenderer(SceneGraphBackend& backend) override;
    void RegisterMessageReceivers(Messaging::Manager* messaging) override;
    void UnregisterMessageReceivers() override;
    bool ReceiverRegistered() const { return m_messaging != nullptr; }

    // The listeners.
    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) override;
    void OnViews(const SceneViewInfo* views, uint32_t count) override;
    void OnViewValue(float) override {}
    void OnFrameSetUp(double firstTime, double secondTime, SceneGraphBackend& backend) override;
    void OnFrameSecond() override {}
    void OnFrameThird() override {}
    void OnFrameEnd() override {}

    // One message's change; a handle without a row, a row without an instance or a kind past 15
    // changes nothing.
    void ApplyParameterUpdate(const ParticleParameterUpdate& message);
    void ApplyParameterUpdates(const Messaging::MessageBatch& batch);

    // Every row's instance draws its model particles through the world's model side, in the
    // atlas renderer's transform-only set, with the world lighting's pass states (nothing without
    // a model side).
    void SubmitModelParticles(const void* model, fMaterialSet* materials, const ParticleModelInstance* instances,
                              uint32_t count) override;
    // Model particles submitted since the last frame set-up, in all.
    uint32_t ModelParticlesSubmitted() const { return m_modelParticles; }

private:
    void RemoveRow(uint32_t row);

    frParticleRenderer* m_renderer;
    SceneGraphBackend* m_backend = nullptr;
    fHashMap<uint32_t, uint32_t> m_rowOf;
    // The rows, one dense column each; a removal moves the last row into the hole.
    fArray<uint32_t> m_handles;
    fArray<ParticleEffectDef*> m_effects;
    fArray<fVector4> m_positions;
    fArray<ParticleInstanceInterface*> m_instances;  // owned
    fArray<uint8_t> m_renderFlags;                   // as the last apply step left them
    uint32_t m_rowsInViews = 0;
    uint32_t m_modelParticles = 0;
    std::atomic<uint32_t> m_liveParticles{0};
    fArray<uint32_t> m_starts;      // per row: starts applied
    fArray<float> m_lastStart;      // per row: render side time of the last start (-1: none)
    fArray<float> m_startInterval;  // per row: between the last two starts
    fArray<uint32_t> m_leftAtStart; // per row: children's live sprites at the last start
    struct LiveWindow
    {
        double sum = 0.0, time = 0.0;  // the window so far: live count times step, and the steps
        float mean = -1.0f;            // the last whole window's mean (-1: none yet)
    };
    fArray<LiveWindow> m_liveWindow;  // per row
    double m_time = 0.0;            // the render side's time: the sum of its scaled steps
    fArray<RowReport> m_reports;    // under m_reportLock
    mutable fCriticalSection m_reportLock;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
};

class RenderSystem;
// The world's particle render side on the render system's particle renderer (none without one).
void CreateWorldParticleSystem(SceneGraphBackend& backend, RenderSystem* renderSystem);
