// The full particle instance: every definition the simple class does not take, and every child
// effect. Over ParticleSystemInstance it adds a parent and its children (death, impact and trail
// effects of its particles), colliders and force fields with the collision step, prewarm, a
// lifetime and finished callback, the view-less draw range, and a gather that runs as an advance
// job. Children are stepped, advanced, gathered, drawn and destroyed through their parent; a
// finished child goes to the renderer's deferred deletes unless a particle still links to it.
#pragma once

#include "render/particles/ParticleCollider.h"
#include "render/particles/ParticleForceField.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/instances/ParticleSystemInstance.h"

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

// One line of an instance's debug text and where it goes (the caller's units, y up).
struct ParticleDebugLine
{
    fStringA text;
    float x = 0.0f, y = 0.0f;
};

// One shape of an instance's debug geometry, in world units.
struct ParticleDebugShape
{
    enum Kind : uint32_t { Box, Sphere, Line };
    Kind kind = Box;
    fVector4 a{0.0f, 0.0f, 0.0f, 0.0f};  // box minimum, sphere centre, line start
    fVector4 b{0.0f, 0.0f, 0.0f, 0.0f};  // box maximum, line end
    float radius = 0.0f;                 // spheres
    uint32_t colour = 0;                 // RGBA8
};

class ParticleEffectInstance final : public ParticleSystemInstance
{
public:
    // Called once the instance's work is done (every emitter finished, or its lifetime ran out).
    struct FinishedCallback
    {
        void (*function)(ParticleEffectInstance& instance, void* user) = nullptr;
        void* user = nullptr;
        uint64_t unused[2] = {};
        bool Empty() const { return !function && !user; }
    };
    static_assert(sizeof(FinishedCallback) == 32);

    static constexpr float kPrewarmStep = 0.05f;
    static constexpr uint32_t kDefaultPrewarmStepsPerAdvance = 40;
    static constexpr uint32_t kDeathRecords = 16;
    static constexpr uint32_t kCollisionBodies = 32;
    static constexpr uint32_t kCollisionBudget = 1000;

    ParticleEffectInstance(frParticleRenderer* renderer, ParticleEffectDef* effect, ParticleEffectInstance* parent, uint64_t userValue,
                           ResourceContext* context);
    ~ParticleEffectInstance() override;

    // The frame. Step runs the emission clocks (prewarm sub-steps at once), the colliders and
    // fields, the child effects of the last step's records, reserves blocks and steps children;
    // the advance then emits exactly what Step counted and reserved.
    void Step(float seconds) override;
    void Advance(float seconds) override;
    void AdvanceNow(float seconds) override;
    void GatherAfterAdvance() override;
    void QueueGather() override;
    // Queues the collision jobs of this instance and its children within the frame's budget.
    void QueueCollisionJobs(float step) override;
    void UpdateMaterials() override;
    uint32_t CountParticles(uint32_t start, bool withChildren) const override;
    uint32_t CountSpriteParticles(uint32_t start, bool withChildren) const override;
    uint32_t CountModelParticles(uint32_t start, bool withChildren) const override;
    void AddToViews(fRenderView* view, uint32_t depth, uint32_t flags) override;
    // Every emitter finished with no live particle, and so every child (asked recursively).
    bool IsFinished();

    void SetPosition(const fVector4& position) override;
    void SetRotation(const fQuaternion& rotation) override;
    void SetDirection(const fVector4& direction) override;
    void SetWorldTransform(const fTransform& transform, const fQuaternion& rotation) override;
    void SetScreenPosition(float x, float y);
    fVector4 GetScreenPosition() const;

    // The prewarm (from the effect's prewarm time) and the emitters' restart.
    void StartEmitting() override;
    void SetFinishedCallback(const FinishedCallback& callback) { m_finishedCallback = callback; }
    void SetLifetime(float seconds);
    void SetExtraForce(const fVector4& force);
    void SetPointForces(const EmitterPointForce* first, const EmitterPointForce* end);
    void SetPrewarmStepsPerAdvance(uint32_t steps) { m_prewarmStepsPerAdvance = steps; }
    void SetTrailEffect(const SymbolHandle& name) override;
    void SetDeathEffect(const SymbolHandle& name) override;
    void SetImpactEffect(const SymbolHandle& name) override;
    void SetViewlessFirstParticle(uint32_t first) override { m_viewlessFirst = first; }
    uint32_t ViewlessFirstParticle() const { return m_viewlessFirst; }
    void SetCollisionFilter(uint32_t filter) { m_collisionFilter = filter; }
    uint32_t CollisionFilter() const { return m_collisionFilter; }
    void SetCollisionBodySource(uint64_t source) { m_bodySource = source; }
    uint64_t CollisionBodySource() const { return m_bodySource; }
    void SetUserValue(uint64_t value) { m_userValue = value; }
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; }
    uint32_t ForceFieldCount() const { return m_forceFieldCount; }
    const ParticleForceField& ForceField(uint32_t i) const { return m_forceFields[i]; }
    // Bodies the last collision step found near the instance.
    uint32_t CollisionBodyCount() const { return m_bodyCount; }
    // A child draws its model particles through its parent's draw parameters.
    void AdoptParentDrawParameters()
    {
        if (m_parent)
            m_drawParameters = m_parent->m_drawParameters;
    }

    // The instance's debug text (only with flag bit 1, value 2): the pool's blocks, the effect's
    // size and keys, its name, one line per emitter, the totals and the particles' box, 16 units
    // apart downwards from (emitter count + 8) × 16 above the position. Composed, not drawn: the
    // lines go to out when given; their count.
    uint32_t DebugText(const fVector4& position, uint32_t flags, fArray<ParticleDebugLine>* out) const;
    // The instance's debug geometry (only with flag bit 0, value 1), its children's after it:
    // the particles' position box and extent box, each draw record's box (none while empty) and a
    // sphere around each collider's world position as large as its largest dimension. Computed,
    // not drawn: the shapes go to out when given; their count.
    uint32_t DebugDraw(uint32_t flags, fArray<ParticleDebugShape>* out) const;
    // The force fields' geometry: per field a sphere of its outer radius at its world position,
    // one of its inner radius when it has one, and a line from the position along its world axis
    // as long as its strength. The same for the children; the count.
    uint32_t DebugDrawForceFields(fArray<ParticleDebugShape>* out) const;
    // An emitter's part of it: ": live [capacity]", per stream "  S:i n:live sp:unmet c:capacity",
    // then " BV:(x,y,z)" of its position box.
    static fStringA EmitterDebugLine(const ParticleEmitterInstance& emitter);

    // A child of definition at p (a direction d: unit, (0, 1, 0) without length), started.
    ParticleEffectInstance* CreateChild(ParticleEffectDef* definition, const fVector4& p, const fVector4& d, bool inherit);
    // The records of the last step turned into child effects (called by Step, in this order).
    void SpawnDeathEffects();
    void SpawnImpactEffects();
    void UpdateTrailEffects();

    ParticleEffectInstance* Parent() const { return m_parent; }
    ParticleEffectInstance* FirstChild() const { return m_firstChild; }
    ParticleEffectInstance* NextSibling() const { return m_next; }
    uint32_t ChildCount() const;
    uint32_t PrewarmStepsLeft() const { return m_prewarmLeft; }
    uint32_t DeathCapacity() const { return m_deathCapacity; }
    uint32_t TrailCapacity() const { return m_trailCapacity; }
    ParticleDeathRecord* DeathRecords() { return m_deaths; }
    ParticleTrailRecord* TrailRecords() { return m_trails; }
    uint32_t PublishedSprites() const { return m_spriteCountForDraw.load(std::memory_order_acquire); }
    // Grows the record buffers (old contents dropped; trail links null) for tests and the step.
    void ReserveDeathRecords(uint32_t n);
    void ReserveTrailRecords(uint32_t n);

private:
    void RestartAttachments() override;
    void LinkChild(ParticleEffectInstance* child);
    void UnlinkChild(ParticleEffectInstance* child);
    ParticleEffectDef* ResolveEffectName(const char* name) const;
    // The effect of a type's cache, else resolved by name in the instance's context.
    ParticleEffectDef* TypeEffect(ParticleEffectDef* cached, const char* name) const;
    void StepOnce(float step, bool prewarming);
    void ApplyChildVelocity(ParticleEffectInstance& child, const fVector4& velocity) const;

    FinishedCallback m_finishedCallback;
    ParticleEffectInstance* m_parent;
    ParticleEffectInstance* m_firstChild = nullptr;
    ParticleEffectInstance* m_lastChild = nullptr;
    ParticleEffectInstance* m_next = nullptr;
    ParticleEffectInstance* m_previous = nullptr;
    ParticleForceField* m_forceFields = nullptr;
    uint32_t m_forceFieldCount = 0;
    ParticleCollider* m_colliders = nullptr;
    uint32_t m_colliderCount = 0;
    uint32_t m_collisionFilter = ~0u;
    uint64_t m_bodySource = 0;
    ParticleDeathRecord* m_deaths = nullptr;
    uint32_t m_deathCapacity = 0;
    ParticleTrailRecord* m_trails = nullptr;
    uint32_t m_trailCapacity = 0;
    const void** m_bodies = nullptr;
    uint32_t m_bodyCount = 0;
    uint64_t m_userValue;
    uint32_t m_viewlessFirst = 0;
    uint32_t m_prewarmLeft = 0;
    uint32_t m_prewarmStepsPerAdvance = kDefaultPrewarmStepsPerAdvance;
    // Per stream, the collision jobs' bound boxes: one a job (a block's or the stream's), grown
    // before the jobs are queued.
    struct CollisionBounds
    {
        ParticleBoundsPair* pairs = nullptr;
        uint32_t capacity = 0;
    };
    CollisionBounds* m_collisionBounds = nullptr;
    uint32_t m_collisionBoundsCount = 0;
    ParticleBoundsPair* CollisionBoundsFor(uint32_t stream, uint32_t jobs);
};
