// A live copy of a particle effect placed in the world: its emitters, streams and draw records,
// stepped by the Particle render side, advanced inside the renderer's advance issue task, counted,
// bounded and handed to the views that see it. ParticleSystemInstance is the in-place class of
// definitions that need none of the full class's features: its gather runs in the same call as
// its advance. ParticleEffectInstance (ParticleEffectInstance.h) adds children and the rest.
//
// Threading: Step, the transforms and the parameter operations run on the render side's thread;
// Advance runs in the renderer's advance issue task, never for one instance on two tasks at once.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/particles/ParticleMaterials.h"
#include "render/particles/ParticleStream.h"

#include <atomic>
#include <cstdint>

class ResourceProvider;

namespace ParticleInstanceFlags
{
constexpr uint32_t kSprites = 1u << 0;
constexpr uint32_t kModels = 1u << 1;
constexpr uint32_t kSlot40 = 1u << 2;
constexpr uint32_t kLifetime = 1u << 3;
constexpr uint32_t kCollision = 1u << 4;
constexpr uint32_t kWorldSpace = 1u << 5;  // rigid: the particles move with the instance's transform
constexpr uint32_t kFixedSpace = 1u << 6;  // no world transforms; always drawn
constexpr uint32_t kLocalSpace = 1u << 7;  // simulated relative to the instance
constexpr uint32_t kKeepsColour = 1u << 8;
constexpr uint32_t kKeptChild = 1u << 9;  // stays alive as a finished child (a particle links to it)
} // namespace ParticleInstanceFlags

class ParticleSystemInstance : public ParticleInstanceInterface
{
public:
    ParticleSystemInstance(frParticleRenderer* renderer, ParticleEffectDef* effect, ResourceContext* context);
    // (context null: the particle defaults' resource context)
    ~ParticleSystemInstance() override;
    ParticleSystemInstance(const ParticleSystemInstance&) = delete;
    ParticleSystemInstance& operator=(const ParticleSystemInstance&) = delete;

    // The instance factory's two entries (this class for simple definitions, the full class for
    // the rest); the start-up content step calls it once.
    static void RegisterFactory();
    // Live instances of each class, and of those the full instances that are children (any thread).
    static uint32_t LiveSimple() { return s_liveSimple.load(std::memory_order_relaxed); }
    static uint32_t LiveFull() { return s_liveFull.load(std::memory_order_relaxed); }
    static uint32_t LiveChildren() { return s_liveChildren.load(std::memory_order_relaxed); }

    // The frame.
    void Step(float seconds) override;
    void Advance(float seconds) override;
    void GatherAfterAdvance() override {}
    void QueueGather() override {}
    void QueueCollisionJobs(float) override {}
    void UpdateMaterials() override;
    uint32_t CountSpriteParticles(uint32_t start, bool withChildren) const override;
    void AddToViews(fRenderView* view, uint32_t depth, uint32_t flags) override;
    // Emission clock, blocks, emit pass and gather at once; a pending reset is applied first.
    virtual void AdvanceNow(float seconds);

    virtual uint32_t CountParticles(uint32_t start, bool withChildren) const;
    virtual uint32_t CountModelParticles(uint32_t start, bool withChildren) const;

    // Placement.
    void SetPosition(const fVector4& position) override;
    void SetRotation(const fQuaternion& rotation) override;
    // Y along d ((0, 1, 0) when d has no length), X from (0, 1, 0) × Y.
    virtual void SetDirection(const fVector4& direction);
    // Radians; the product Qy(y) · Qx(x) · Qz(z).
    void SetRotationFromAngles(float x, float y, float z);
    void SetTransform(const fTransform& transform);
    virtual void SetWorldTransform(const fTransform& transform, const fQuaternion& rotation);
    // The particles' box around the position, or ±1 when it has no volume above 8 or the
    // instance is in local space.
    void GetLocalBounds(ParticleBoundsPair& out) const;

    // The parameter operations.
    void RequestReset() override { m_resetRequested = true; }
    void StartEmitting() override { Restart(); }
    void Halt() override;
    void ClearColourOverride() override;
    void SetVelocity(const fVector4& velocity) override;
    void SetEmitterScale(const fVector4& scale) override;
    void SetRateMultiplier(float multiplier) override;
    void SetUniformScale(float scale) override { m_uniformScale = scale; }
    void SetVariant(uint32_t index) override;
    void SetVariantByName(const SymbolHandle& name) override;
    void SetTrailEffect(const SymbolHandle&) override {}
    void SetDeathEffect(const SymbolHandle&) override {}
    void SetImpactEffect(const SymbolHandle&) override {}
    void SetColourOverride(uint32_t rgba, uint32_t flags) override;
    void SetViewlessFirstParticle(uint32_t) override {}
    void SetDrawParameters(ParticleDrawParameters* parameters) override { m_drawParameters = parameters; }
    ParticleDrawParameters* DrawParameters() const { return m_drawParameters; }
    // Every emitter back to its start (state 0, both clocks 0); halted cleared.
    void Restart();

    // What the renderer and its jobs read.
    ParticleStream* Streams() override { return m_streams.Data(); }
    const ParticleFrameEntry* TextureFrames() const override { return m_frames; }
    ParticleDrawRecord* DrawRecords() override { return m_drawRecords.Data(); }
    uint32_t DrawRecordCount() const override { return uint32_t(m_drawRecords.Count()); }
    float UniformScale() const override { return m_uniformScale; }
    bool LocalSpace() const override { return (m_flags & ParticleInstanceFlags::kLocalSpace) != 0; }
    fQuaternion Rotation() const override { return m_rotation; }
    const ParticleEffectDef* Effect() const override { return m_effect; }
    fMaterial* SlotMaterial(uint32_t slot) const override { return slot < 3 ? m_materials.materials.slots[slot] : nullptr; }
    fVector4 Position() const override { return m_position; }

    uint32_t Flags() const { return m_flags; }
    bool Finished() const { return m_finished; }
    bool Halted() const { return m_halted != 0; }
    bool DataReady() const { return m_dataReady; }
    bool Finite() const { return m_finite; }
    float RemainingLifetime() const { return m_lifetime; }
    uint32_t RenderMask() const { return m_renderMask; }
    uint32_t ActiveStreams() const { return m_activeStreams; }
    const fVector4& Velocity() const { return m_velocity; }
    const fVector4& EmitterScale() const { return m_emitterScale; }
    float RateMultiplier() const { return m_rateMultiplier; }
    float SpeedMultiplier() const { return m_speedMultiplier; }
    const uint8_t* OverrideColour() const { return m_overrideColour; }
    bool ColourOverrideOn() const { return m_colourOverride; }
    ParticleEmitterInstance& Emitter(uint32_t i) { return *m_emitters[i]; }
    uint32_t EmitterCount() const { return uint32_t(m_emitters.Count()); }
    ParticleStream& Stream(uint32_t i) { return m_streams[i]; }
    uint32_t StreamCount() const { return uint32_t(m_streams.Count()); }
    const ParticleBoundsPair& PositionBounds() const { return m_positionBounds; }
    const ParticleBoundsPair& ExtentBounds() const { return m_extentBounds; }
    ResourceProvider* Context() const { return m_context; }

protected:
    // The streams in one array made once: a stream holds an atomic and never moves, and the
    // emitters keep the array's address.
    class StreamArray
    {
    public:
        ~StreamArray();
        void Make(uint32_t n);
        ParticleStream* Data() { return m_first; }
        const ParticleStream* Data() const { return m_first; }
        uint64_t Count() const { return m_count; }
        ParticleStream& operator[](uint32_t i) { return m_first[i]; }
        const ParticleStream& operator[](uint32_t i) const { return m_first[i]; }

    private:
        ParticleStream* m_first = nullptr;
        uint32_t m_count = 0;
    };

    // Reset handling shared by both classes: kills every particle and restarts the emitters,
    // keeping the halted state. True when a reset was applied.
    bool ApplyReset();
    // What a reset restarts besides the emitters (the full class's colliders and force fields).
    virtual void RestartAttachments() {}
    // Counts, bounds and draw records after the emit pass (the simple class's gather).
    void GatherCounts();
    // Sprite and model counts and the active stream bits from the streams' live counts.
    void CountStreams();
    void RefreshDrawRecords();
    bool EmittersDone() const;

    ParticleEffectDef* m_effect;
    frParticleRenderer* m_renderer;
    ParticleBoundsPair m_positionBounds;
    ParticleBoundsPair m_extentBounds;
    fVector4 m_position{0.0f, 0.0f, 0.0f, 0.0f};
    fQuaternion m_rotation = fQuaternion::Identity();
    fRotation m_rotationRows = fRotation::Identity();
    uint32_t m_halted = 0;
    StreamArray m_streams;
    fArray<ParticleEmitterInstance*> m_emitters;
    fArray<ParticleDrawRecord> m_drawRecords;
    const ParticleTypeDef* m_types = nullptr;
    const ParticleColourKey* m_keys = nullptr;
    const ParticleFrameEntry* m_frames = nullptr;
    float m_lifetime = 0.0f;
    uint32_t m_flags = 0;
    ParticleInstanceMaterials m_materials;
    fVector4 m_velocity{0.0f, 0.0f, 0.0f, 0.0f};
    ResourceProvider* m_context;
    ParticleDrawParameters* m_drawParameters = nullptr;
    std::atomic<uint32_t> m_spriteCountForDraw{0};  // published by the gather
    uint32_t m_renderLayerMask = 0;
    uint32_t m_renderMask = 0;
    uint32_t m_spriteCount = 0;
    uint32_t m_modelCount = 0;
    uint32_t m_activeStreams = 0;
    float m_uniformScale = 1.0f;
    fVector4 m_emitterScale{1.0f, 1.0f, 1.0f, 0.0f};
    uint8_t m_overrideColour[4] = {};
    float m_speedMultiplier = 1.0f;
    float m_rateMultiplier = 1.0f;
    float m_thirdFactor = 1.0f;
    bool m_advancePending = false;
    bool m_dataReady = false;
    bool m_resetRequested = false;
    bool m_colourOverride = false;
    bool m_finished = false;
    bool m_finite = false;

    static std::atomic<uint32_t> s_liveSimple;
    static std::atomic<uint32_t> s_liveFull;
    static std::atomic<uint32_t> s_liveChildren;
};
