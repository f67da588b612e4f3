// The face of a live particle effect that the renderer, its jobs and the Particle render side
// call, and the two-entry factory that makes one for a definition: simple definitions get the
// in-place class, all others the full one. The instance classes register their constructors in
// the factory; a definition with no registered entry makes no instance.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

class fMaterial;
class ParticleDrawParameters;
class frParticleRenderer;
class fRenderView;
class ResourceContext;
class SymbolHandle;
struct ParticleEffectDef;
struct ParticleStream;
struct ParticleFrameEntry;
struct ParticleDrawRecord;

class ParticleInstanceInterface
{
public:
    virtual ~ParticleInstanceInterface() = default;

    // The frame: the render side's step, the advance issue's advance and job-side gather, the
    // frame begin's material update.
    virtual void Step(float seconds) = 0;
    virtual void Advance(float seconds) = 0;
    virtual void GatherAfterAdvance() = 0;
    virtual void QueueGather() = 0;
    // The collision step between the advances and the gathers: this instance's collision jobs
    // and its children's, within the frame's budget.
    virtual void QueueCollisionJobs(float step) = 0;
    virtual void UpdateMaterials() = 0;
    virtual uint32_t CountSpriteParticles(uint32_t start, bool withChildren) const = 0;
    virtual void AddToViews(fRenderView* view, uint32_t depth, uint32_t flags) = 0;

    // Placement from the render object's transform.
    virtual void SetPosition(const fVector4& position) = 0;
    virtual void SetRotation(const fQuaternion& rotation) = 0;

    // The parameter operations of 'ppum' messages.
    virtual void RequestReset() = 0;
    virtual void StartEmitting() = 0;
    virtual void Halt() = 0;
    virtual void ClearColourOverride() = 0;
    virtual void SetVelocity(const fVector4& velocity) = 0;
    virtual void SetEmitterScale(const fVector4& scale) = 0;
    virtual void SetRateMultiplier(float multiplier) = 0;
    virtual void SetUniformScale(float scale) = 0;
    virtual void SetVariant(uint32_t index) = 0;
    virtual void SetVariantByName(const SymbolHandle& name) = 0;
    virtual void SetTrailEffect(const SymbolHandle& name) = 0;
    virtual void SetDeathEffect(const SymbolHandle& name) = 0;
    virtual void SetImpactEffect(const SymbolHandle& name) = 0;
    virtual void SetColourOverride(uint32_t rgba, uint32_t flags) = 0;

    // What the instance's model particles are drawn through (the Particle render side's; null:
    // they are not drawn). It outlives the instance.
    virtual void SetDrawParameters(ParticleDrawParameters* parameters) = 0;

    // Where the renderer put the particles of an instance drawn without a view.
    virtual void SetViewlessFirstParticle(uint32_t first) = 0;

    // What the render job reads: the streams by number, the effect's texture frames, the draw
    // records, the uniform scale and the local-space flag with the instance rotation.
    virtual ParticleStream* Streams() = 0;
    virtual const ParticleFrameEntry* TextureFrames() const = 0;
    virtual ParticleDrawRecord* DrawRecords() = 0;
    virtual uint32_t DrawRecordCount() const = 0;
    virtual float UniformScale() const = 0;
    virtual bool LocalSpace() const = 0;
    virtual fQuaternion Rotation() const = 0;
    virtual const ParticleEffectDef* Effect() const = 0;

    // What the renderer draws with: the material of a slot (null when the slot has none; the
    // instance's material update resolves them) and the instance's position, which with its
    // rotation places a local-space instance's particles.
    virtual fMaterial* SlotMaterial(uint32_t slot) const = 0;
    virtual fVector4 Position() const = 0;
};

struct ParticleInstanceFactory
{
    using Create = ParticleInstanceInterface* (*)(frParticleRenderer* renderer, ParticleEffectDef* effect,
                                                  ResourceContext* context);
    Create simple = nullptr;  // for definitions IsSimple accepts
    Create full = nullptr;    // for every other definition and every child effect

    // The process's factory; the instance classes fill it at start-up.
    static ParticleInstanceFactory& Get();
};
