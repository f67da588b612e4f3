// The full particle instance: construction with colliders, force fields and child effects, the
// step with prewarm and the records' children, the advance, the job-side gather, the collision
// step and placement.
#include "render/particles/instances/ParticleEffectInstance.h"

#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleCollisionJob.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleResourceType.h"
#include "render/particles/renderer/frParticleRenderer.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
using namespace ParticleMaths;
// Seeds an empty box: the minimum starts at plus this and the maximum at minus this, so the first
// Min and Max replace both, and a box nothing touched stays inverted.
constexpr float kEffectHuge = 3.402823e38f;

// Whether an authored collider or force field follows the instance's placement: the definitions'
// follow bytes (collider 0x24 for position and rotation; field 0x30 position, 0x32 rotation).
bool DefByte(const void* def, size_t offset) { return static_cast<const uint8_t*>(def)[offset] != 0; }

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32. The sum is cut to 32 bits, so
// callers first test that n is below UINT32_MAX - 16.
uint32_t RoundUp16(uint64_t n) { return uint32_t(n + 15) & ~15u; }

// A box through a transform: centre transformed, half size through the absolute rotation rows.
void TransformBox(__m128& lo, __m128& hi, const fRotation& rows, const fVector4& position)
{
    // An inverted x range marks a box that is still at its seeds. It is returned as it is, because
    // its extent would overflow to minus infinity and turn into NaN against a zero row element.
    const fLaneValue l(lo), h(hi);
    if (l.f[0] > h.f[0])
        return;  // empty
    const __m128 c = (lo + hi) * fLane::Splat(0.5f), e = (hi - lo) * fLane::Splat(0.5f);
    const fLaneValue cc(c), ee(e);
    const __m128 centre = fLane::Splat(cc.f[0]) * rows.R.m + fLane::Splat(cc.f[1]) * rows.U.m + fLane::Splat(cc.f[2]) * rows.F.m +
                          fLane::WithW(position.m, 0.0f);
    // Absolute row elements add up the reach of the three half sizes on each world axis, so the
    // result encloses the turned box. A half size of (1, 2, 3) turned a quarter about z becomes
    // (2, 1, 3); signed elements could shrink it or make it negative.
    const __m128 half = fLane::Splat(ee.f[0]) * fLane::Abs(rows.R.m) + fLane::Splat(ee.f[1]) * fLane::Abs(rows.U.m) +
                        fLane::Splat(ee.f[2]) * fLane::Abs(rows.F.m);
    lo = fLane::WithW(centre - half, 0.0f);
    hi = fLane::WithW(centre + half, 0.0f);
}

// The list is circular with its head embedded in the emitter, so the walk ends on the head's own
// address and the head is not deleted. The nodes are the ones SetPointForces allocated.
void FreePointForces(ParticleEmitterInstance& e)
{
    EmitterPointForce* node = e.pointForces.next;
    while (node != &e.pointForces)
    {
        EmitterPointForce* next = node->next;
        delete node;
        node = next;
    }
    // A head linked to itself is the empty list, which leaves the emitter ready for AddPointForce
    // or another call of this function.
    e.pointForces.next = e.pointForces.previous = &e.pointForces;
}
} // namespace

// A root is given its resource context; a child is built by CreateChild with a null one and takes
// its parent's. Collision storage, death records and the body array are allocated only when the
// effect's types call for them.
ParticleEffectInstance::ParticleEffectInstance(frParticleRenderer* renderer, ParticleEffectDef* effect, ParticleEffectInstance* parent,
                                               uint64_t userValue, ResourceContext* context)
    : ParticleSystemInstance(renderer, effect, context), m_parent(parent), m_userValue(userValue)
{
    // Moves one count from the simple instances to the full ones. The destructor makes the
    // opposite move, so the two must stay in step.
    s_liveSimple.fetch_sub(1, std::memory_order_relaxed);
    s_liveFull.fetch_add(1, std::memory_order_relaxed);
    if (parent)
    {
        s_liveChildren.fetch_add(1, std::memory_order_relaxed);
        // Must come before the streams are set up below: TypeEffect may have to look an effect up
        // by name, and ResolveEffectName finds nothing without a context.
        m_context = parent->m_context;
    }
    // Modes 1 and 2 choose fixed and local space; every other value means world space, so exactly
    // one of the three flags is added.
    m_flags |= effect->spaceMode == 1   ? ParticleInstanceFlags::kFixedSpace
               : effect->spaceMode == 2 ? ParticleInstanceFlags::kLocalSpace
                                        : ParticleInstanceFlags::kWorldSpace;
    for (ParticleEmitterInstance* e : m_emitters)
        e->effectFeatures = 1;

    const ParticleContentsDirectory& d = effect->directory;
    if (d.colliderCount)
    {
        m_colliders = new ParticleCollider[d.colliderCount];
        m_colliderCount = d.colliderCount;
        for (uint32_t i = 0; i < m_colliderCount; ++i)
        {
            m_colliders[i].def = &effect->Colliders()[i];
            m_colliders[i].parentPosition = m_position;
            m_colliders[i].parentRotation = m_rotation;
            m_colliders[i].Restart();
        }
    }
    if (d.forceFieldCount)
    {
        m_forceFields = new ParticleForceField[d.forceFieldCount];
        m_forceFieldCount = d.forceFieldCount;
        // Binds the new fields to their definitions and gives them the current placement. It also
        // restarts the colliders once more, which were given the same placement just above.
        RestartAttachments();
    }
    bool deaths = false, bodies = false;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        ParticleStream& s = m_streams[i];
        ParticleTypeDef* type = s.def->type;
        // Each effect is the type's own pointer or, failing that, the one its name resolves to. A
        // null result means the stream spawns no child for that event.
        s.deathEffect = TypeEffect(type->deathEffect, type->deathEffectName);
        s.impactEffect = TypeEffect(type->impactEffect, type->impactEffectName);
        s.trailEffect = TypeEffect(type->trailEffect, type->trailEffectName);
        if (type->collisionMode != 0)
        {
            m_flags |= ParticleInstanceFlags::kCollision;
            // Only a starting size, for streams that have an effect to spawn on impact.
            // SpawnImpactEffects asks for more once a step reports more hits.
            if (s.impactEffect)
                s.ReserveHitRecords(16);
            bodies = bodies || type->collidesWithBodies;
        }
        if (type->keepColour)
            m_flags |= ParticleInstanceFlags::kKeepsColour;
        deaths = deaths || s.deathEffect;
    }
    if (deaths)
        ReserveDeathRecords(kDeathRecords);
    // Scene bodies are tested for world space effects only. In the other spaces the array stays
    // null, which is what keeps QueueCollisionJobs from querying physics.
    if (bodies && (m_flags & ParticleInstanceFlags::kWorldSpace))
        m_bodies = new const void*[kCollisionBodies];
    if (m_flags & ParticleInstanceFlags::kCollision)
    {
        m_collisionBoundsCount = uint32_t(m_streams.Count());
        // One entry per stream, indexed by the stream's number; the box arrays inside are
        // allocated when CollisionBoundsFor first needs them.
        m_collisionBounds = new CollisionBounds[m_collisionBoundsCount];
    }
    // A child made while its parent's colour is overridden starts with the same colour, taken from
    // the parent's four colour bytes as one 32-bit value.
    if (parent && parent->m_colourOverride)
    {
        uint32_t rgba;
        std::memcpy(&rgba, parent->m_overrideColour, 4);
        SetColourOverride(rgba, 1);
    }
}

ParticleEffectInstance::~ParticleEffectInstance()
{
    // A child is held by its parent's list, so only a root takes itself out of the renderer.
    if (!m_parent && m_renderer)
        m_renderer->RemoveInstance(this);
    delete[] m_deaths;
    delete[] m_trails;
    delete[] m_bodies;
    delete[] m_forceFields;
    // Unlinking moves m_firstChild on, which is what ends the loop. Each deletion runs this
    // destructor for the child, so the whole tree below goes too.
    while (ParticleEffectInstance* child = m_firstChild)
    {
        UnlinkChild(child);
        delete child;
    }
    delete[] m_colliders;
    // The streams point into the box arrays freed just below, so their pointers and counts are
    // cleared first.
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        m_streams[i].collisionBounds = nullptr;
        m_streams[i].collisionBoundCount = 0;
    }
    for (uint32_t i = 0; i < m_collisionBoundsCount; ++i)
        delete[] m_collisionBounds[i].pairs;
    delete[] m_collisionBounds;
    for (ParticleEmitterInstance* e : m_emitters)
        FreePointForces(*e);
    s_liveFull.fetch_sub(1, std::memory_order_relaxed);
    if (m_parent)
        s_liveChildren.fetch_sub(1, std::memory_order_relaxed);
    // The base's destructor counts itself off the simple instances.
    s_liveSimple.fetch_add(1, std::memory_order_relaxed);
}

// Puts colliders and force fields back to their starting state at the instance's current
// placement. Fields are constructed anew, so the definition and the parent placement have to be
// set again before the advance of zero seconds, which comes last.
void ParticleEffectInstance::RestartAttachments()
{
    for (uint32_t i = 0; i < m_colliderCount; ++i)
        m_colliders[i].Restart();
    const ParticleForceFieldDef* defs = m_effect->ForceFields();
    for (uint32_t i = 0; i < m_forceFieldCount; ++i)
    {
        ParticleForceField& f = m_forceFields[i];
        ParticleForceField::Construct(f);
        ParticleForceField::Bind(f, &defs[i]);
        f.parentPosition = m_position;
        f.parentRotation = m_rotation;
        ParticleForceField::Advance(f, 0.0f);
    }
}

ParticleEffectDef* ParticleEffectInstance::ResolveEffectName(const char* name) const
{
    ParticleResourceType* type = ParticleResourceType::Get();
    if (!name || !*name || !type || !m_context)
        return nullptr;
    const ResourceReference reference(type->MakeSymbolKey(name), m_context);
    auto* effect = static_cast<ParticleEffectDef*>(reference.Data());
    // An effect without contents counts as not found, so callers need only one null test.
    return effect && effect->contents ? effect : nullptr;
}

ParticleEffectDef* ParticleEffectInstance::TypeEffect(ParticleEffectDef* cached, const char* name) const
{
    return cached ? cached : ResolveEffectName(name);
}

// Grows only, and does not keep the old records, so it may be called only when they have been
// read. If the allocation fails the capacity becomes 0, and the emit pass is handed a null array
// with no room.
void ParticleEffectInstance::ReserveDeathRecords(uint32_t n)
{
    if (n <= m_deathCapacity)
        return;
    delete[] m_deaths;
    m_deaths = new (std::nothrow) ParticleDeathRecord[n];
    m_deathCapacity = m_deaths ? n : 0;
}

void ParticleEffectInstance::ReserveTrailRecords(uint32_t n)
{
    if (n <= m_trailCapacity)
        return;
    delete[] m_trails;
    m_trails = new (std::nothrow) ParticleTrailRecord[n];
    m_trailCapacity = m_trails ? n : 0;
    // UpdateTrailEffects skips a record with a null link, so a slot that was never written does
    // nothing.
    for (uint32_t i = 0; i < m_trailCapacity; ++i)
        m_trails[i].trailLink = nullptr;
}

// Appends, which keeps the list in creation order. In an empty list the child becomes both first
// and last.
void ParticleEffectInstance::LinkChild(ParticleEffectInstance* child)
{
    child->m_previous = m_lastChild;
    child->m_next = nullptr;
    (m_lastChild ? m_lastChild->m_next : m_firstChild) = child;
    m_lastChild = child;
}

// Only takes the child out of the list; the caller must delete it or hand it on. The child's links
// are cleared, so a loop that unlinks has to read m_next beforehand.
void ParticleEffectInstance::UnlinkChild(ParticleEffectInstance* child)
{
    (child->m_previous ? child->m_previous->m_next : m_firstChild) = child->m_next;
    (child->m_next ? child->m_next->m_previous : m_lastChild) = child->m_previous;
    child->m_next = child->m_previous = nullptr;
}

uint32_t ParticleEffectInstance::ChildCount() const
{
    uint32_t n = 0;
    for (const ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        ++n;
    return n;
}

// Position and direction are in this instance's space. The child belongs to this instance's list;
// the result is null when the definition is missing or empty or the allocation fails. With inherit
// set, the direction's length also counts, as the child's velocity.
ParticleEffectInstance* ParticleEffectInstance::CreateChild(ParticleEffectDef* definition, const fVector4& p, const fVector4& d, bool inherit)
{
    if (!definition || !definition->contents)
        return nullptr;
    auto* child = new (std::nothrow) ParticleEffectInstance(m_renderer, definition, this, m_userValue, nullptr);
    if (!child)
        return nullptr;
    LinkChild(child);
    child->AdoptParentDrawParameters();
    __m128 position = fLane::WithW(p.m, 0.0f), direction = fLane::WithW(d.m, 0.0f);
    // Children are placed in world coordinates, so a local space parent converts first: the
    // position is turned and moved, the direction only turned.
    if (LocalSpace())
    {
        position = m_rotationRows.R.m * fLane::Splat(fLaneValue(position).f[0]) + m_rotationRows.U.m * fLane::Splat(fLaneValue(position).f[1]) +
                   m_rotationRows.F.m * fLane::Splat(fLaneValue(position).f[2]) + fLane::WithW(m_position.m, 0.0f);
        const fLaneValue dd(direction);
        direction = m_rotationRows.R.m * fLane::Splat(dd.f[0]) + m_rotationRows.U.m * fLane::Splat(dd.f[1]) + m_rotationRows.F.m * fLane::Splat(dd.f[2]);
        position = fLane::WithW(position, 0.0f);
        direction = fLane::WithW(direction, 0.0f);
    }
    child->SetPosition(fVector4(position));
    child->SetDirection(fVector4(Unit3(direction, _mm_setr_ps(0, 1, 0, 0))));
    child->SetEmitterScale(m_emitterScale);
    // Uses the direction before it was normalised, so the speed survives: a particle that died
    // moving at (0, 3, 4) hands on a velocity of length 5.
    if (inherit && (child->m_flags & ParticleInstanceFlags::kWorldSpace))
        ApplyChildVelocity(*child, fVector4(direction));
    if (child->m_flags & ParticleInstanceFlags::kCollision)
        child->m_bodySource = m_bodySource;
    // Comes last because it restarts the emitters, which should find the placement, scale and
    // velocity already set.
    child->StartEmitting();
    return child;
}

// The multiplier is written to the child and also to each of its emitters, which hold a copy of
// their own.
void ParticleEffectInstance::ApplyChildVelocity(ParticleEffectInstance& child, const fVector4& velocity) const
{
    child.SetVelocity(velocity);
    child.m_speedMultiplier = m_speedMultiplier;
    for (ParticleEmitterInstance* e : child.m_emitters)
        e->speedScale = m_speedMultiplier;
}

void ParticleEffectInstance::StartEmitting()
{
    const float steps = std::fabs(m_effect->prewarmTime / kPrewarmStep);
    // Rounds to the nearest whole step, so a prewarm of 2.6 steps runs 3. Above 8388608, which is
    // 2 to the power 23, a float has no fraction left and the plain cast gives the same number.
    m_prewarmLeft = steps > 8388608.0f ? uint32_t(steps) : uint32_t(std::nearbyint(steps));
    Restart();
}

void ParticleEffectInstance::SetLifetime(float seconds)
{
    m_lifetime = seconds;
    // The flag is what makes the lifetime count: Step lowers m_lifetime for every instance, but
    // StepOnce looks at it only when the flag is set.
    m_flags |= ParticleInstanceFlags::kLifetime;
}

// Step calls this with the renderer's global force, so under a renderer a force set from elsewhere
// lasts only until the next Step.
void ParticleEffectInstance::SetExtraForce(const fVector4& force)
{
    for (ParticleEmitterInstance* e : m_emitters)
        e->extraForce = fVector4(fLane::WithW(force.m, 0.0f));
}

// Gives every emitter its own copy of the list, since a node's links can belong to one list only.
// The source must not be one of these emitters' own lists, because those are freed before the
// copying.
void ParticleEffectInstance::SetPointForces(const EmitterPointForce* first, const EmitterPointForce* end)
{
    for (ParticleEmitterInstance* e : m_emitters)
    {
        FreePointForces(*e);
        for (const EmitterPointForce* n = first; n && n != end; n = n->next)
        {
            // A node that cannot be allocated is left out and the remaining forces are still
            // copied.
            auto* node = new (std::nothrow) EmitterPointForce{nullptr, nullptr, n->position, n->radius, n->range, n->strength, n->strengthScale};
            if (node)
                e->AddPointForce(*node);
        }
    }
}

// A name that does not resolve leaves the streams' present effects alone, so an effect cannot be
// cleared this way. The death and impact setters follow the same rule.
void ParticleEffectInstance::SetTrailEffect(const SymbolHandle& name)
{
    if (ParticleEffectDef* effect = ResolveEffectName(name.GetText()))
        for (uint32_t i = 0; i < m_streams.Count(); ++i)
            m_streams[i].trailEffect = effect;
}

void ParticleEffectInstance::SetDeathEffect(const SymbolHandle& name)
{
    if (ParticleEffectDef* effect = ResolveEffectName(name.GetText()))
        for (uint32_t i = 0; i < m_streams.Count(); ++i)
            m_streams[i].deathEffect = effect;
    // The constructor reserves death records only when a type brings its own death effect, so an
    // effect set later may find no array yet.
    if (!m_deaths)
        ReserveDeathRecords(kDeathRecords);
}

void ParticleEffectInstance::SetImpactEffect(const SymbolHandle& name)
{
    if (ParticleEffectDef* effect = ResolveEffectName(name.GetText()))
        for (uint32_t i = 0; i < m_streams.Count(); ++i)
            m_streams[i].impactEffect = effect;
}

// Runs one step of the given length or, while prewarming, a batch of fixed steps that ignores the
// seconds passed in. The lifetime does not run down during prewarm.
void ParticleEffectInstance::Step(float seconds)
{
    m_advancePending = false;
    uint32_t n = 1;
    float step = seconds;
    const bool prewarming = m_prewarmLeft > 0;
    if (prewarming)
    {
        // With 10 steps left and 4 allowed per advance, three calls run 4, 4 and 2 steps.
        n = m_prewarmLeft < m_prewarmStepsPerAdvance ? m_prewarmLeft : m_prewarmStepsPerAdvance;
        m_prewarmLeft -= n;
        step = kPrewarmStep;
    }
    else
        m_lifetime -= seconds;
    // The forces are fetched once per call, so all the prewarm steps of one batch use the same
    // ones.
    if (m_renderer)
    {
        SetExtraForce(m_renderer->GlobalForce());
        SetPointForces(m_renderer->FirstPointForce(), m_renderer->PointForcesEnd());
    }
    for (uint32_t k = 0; k < n; ++k)
        StepOnce(step, prewarming);
}

// The order matters: emission clocks first, then the attachments, then the children asked for by
// the previous emit pass, then room for the coming pass, and only then the pass itself.
void ParticleEffectInstance::StepOnce(float step, bool prewarming)
{
    uint64_t work = 0;
    for (ParticleEmitterInstance* e : m_emitters)
    {
        // Halting stops new particles only. Those still alive count as work below, so they go on
        // being advanced until they are gone.
        if (!m_halted)
            e->UpdateEmission(step);
        work += uint64_t(e->spawnCount) + e->liveCount;
    }
    for (uint32_t i = 0; i < m_colliderCount; ++i)
        m_colliders[i].Advance(step);
    for (uint32_t i = 0; i < m_forceFieldCount; ++i)
        if (m_forceFields[i].def)
            ParticleForceField::Advance(m_forceFields[i], step);
    // These three read the records the last emit pass left behind, so they have to run before
    // AdvanceNow lets the emitters write new ones.
    SpawnDeathEffects();
    SpawnImpactEffects();
    UpdateTrailEffects();
    uint64_t trailNeed = 0;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        ParticleStream& s = m_streams[i];
        s.ReserveBlocks();
        if (s.trailEffect)
            trailNeed += uint64_t(s.liveCount) + uint64_t(ParticleBlock::kRecords) * s.blockCount;
    }
    // Every particle the coming emit pass may touch writes at most one trail record (made, moved
    // or gone), and a record that finds no room would lose its trail child: room for all of them.
    if (trailNeed > m_trailCapacity && trailNeed < UINT32_MAX - 16)
        ReserveTrailRecords(RoundUp16(trailNeed));
    // A requested reset counts as work even with no particles, because it is AdvanceNow that
    // applies it.
    if (work > 0 || m_resetRequested)
    {
        // The next prewarm step builds on this one's result, so it is advanced at once. An
        // ordinary step is only marked as pending.
        if (prewarming)
            AdvanceNow(step);
        else
            m_advancePending = true;
    }
    else if (!m_finishedCallback.Empty() && m_finishedCallback.function)
    {
        // Reached only on a step without work. Nothing here clears the callback, so it is called
        // again on each later idle step that meets the condition.
        bool allDone = true;
        for (const ParticleEmitterInstance* e : m_emitters)
            allDone = allDone && e->state == ParticleEmitterInstance::Finished;
        if (((m_flags & ParticleInstanceFlags::kLifetime) && m_lifetime < 0.0f) || allDone)
            m_finishedCallback.function(*this, m_finishedCallback.user);
    }
    for (ParticleEffectInstance* c = m_firstChild; c;)
    {
        // Read before the child can be unlinked and deleted below.
        ParticleEffectInstance* next = c->m_next;
        if (!c->m_finished)
            c->Step(step);
        else if (!(c->m_flags & ParticleInstanceFlags::kKeptChild))
        {
            // A finished child goes only when it is not kept: while kKeptChild is set, a trail
            // particle still holds a pointer to it. It leaves the list before it is deleted or
            // handed to the renderer for later deletion.
            UnlinkChild(c);
            if (m_renderer)
                m_renderer->DeferDelete(c);
            else
                delete c;
        }
        c = next;
    }
}

// All streams share one record array, packed in stream order, and only streams with a death effect
// move the read position on.
void ParticleEffectInstance::SpawnDeathEffects()
{
    uint32_t at = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        ParticleStream& s = m_streams[i];
        if (s.deathRecords == 0)
            continue;
        total += s.deathRecords;
        if (s.deathEffect)
        {
            // Counts can exceed the room. With room for 64 and streams reporting 50 and 30 deaths,
            // the first reads 0 to 49 and the second 50 to 63; the other 16 spawn nothing, and the
            // array grows to 80 for the next pass.
            const uint32_t end = at + s.deathRecords < m_deathCapacity ? at + s.deathRecords : m_deathCapacity;
            for (uint32_t k = at; k < end; ++k)
            {
                const ParticleDeathRecord& r = m_deaths[k];
                const fVector4 p(r.position[0], r.position[1], r.position[2], 0.0f);
                const fVector4 v(r.velocity[0], r.velocity[1], r.velocity[2], 0.0f);
                CreateChild(const_cast<ParticleEffectDef*>(s.deathEffect), p, v, true);
            }
            at = end;
        }
        s.deathRecords = 0;
    }
    // Growing discards the contents, so it has to wait until every stream's records are read.
    if (total > m_deathCapacity && total < UINT32_MAX)
        ReserveDeathRecords(uint32_t(total));
}

void ParticleEffectInstance::SpawnImpactEffects()
{
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        ParticleStream& s = m_streams[i];
        const uint32_t h = s.hitCount.load(std::memory_order_relaxed);
        if (h == 0 || !s.impactEffect || !s.hits)
            continue;
        // The hit count may run past the array, and only the stored records can be read.
        const uint32_t n = h < s.hitCapacity ? h : s.hitCapacity;
        for (uint32_t k = 0; k < n; ++k)
        {
            const ParticleHitRecord& r = s.hits[k];
            CreateChild(const_cast<ParticleEffectDef*>(s.impactEffect), fVector4(r.position[0], r.position[1], r.position[2], 0.0f),
                        fVector4(r.normal[0], r.normal[1], r.normal[2], 0.0f), false);
        }
        // Gets the full count, not the clamped one: 40 hits with room for 16 spawn 16 children now
        // and ask for room for 40.
        s.ReserveHitRecords(h);
    }
}

// Keeps one child per trail particle. Kind 1 makes the child and stores it in the particle's link,
// kind 2 lets it go, and any other kind moves it along. For kind 2 trailLink is the child itself;
// otherwise it is the address of the link.
void ParticleEffectInstance::UpdateTrailEffects()
{
    uint32_t a = 0;
    uint64_t need = 0;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        ParticleStream& s = m_streams[i];
        if (!s.trailEffect)
            continue;
        // The sum is compared in 64 bits, so a large count cannot wrap round and pass for a small
        // one.
        const uint32_t end = uint64_t(a) + s.trailRecords < m_trailCapacity ? a + s.trailRecords : m_trailCapacity;
        for (uint32_t k = a; k < end; ++k)
        {
            const ParticleTrailRecord& r = m_trails[k];
            fVector4 velocity(r.velocity[0], r.velocity[1], r.velocity[2], 0.0f);
            fVector4 position(r.position[0], r.position[1], r.position[2], 0.0f);
            if (r.kind == 2)
            {
                auto* c = static_cast<ParticleEffectInstance*>(r.trailLink);
                if (!c)
                    continue;
                // The particle is gone and its pointer with it, so the child may now be removed.
                // It is halted, not deleted: its remaining particles live out their time and
                // StepOnce removes it once it is finished.
                c->m_flags &= ~ParticleInstanceFlags::kKeptChild;
                c->Halt();
                continue;
            }
            auto** link = static_cast<ParticleEffectInstance**>(r.trailLink);
            if (!link)
                continue;
            if (r.kind == 1)
            {
                // A trail points back along the path, against the particle's movement.
                const __m128 dir = Unit3(-velocity.m, _mm_setr_ps(0, 1, 0, 0));
                ParticleEffectInstance* c = CreateChild(const_cast<ParticleEffectDef*>(s.trailEffect), position, fVector4(dir), false);
                *link = c;
                // The link has already been set to null here, so later move records for this
                // particle are skipped.
                if (!c)
                    continue;
                if (c->m_flags & ParticleInstanceFlags::kWorldSpace)
                    ApplyChildVelocity(*c, velocity);
                // Protects the child from removal in StepOnce for as long as the particle's link
                // refers to it, even if it finishes early.
                c->m_flags |= ParticleInstanceFlags::kKeptChild;
                continue;
            }
            ParticleEffectInstance* c = *link;
            if (!c)
                continue;
            // CreateChild did this conversion for a new child; an existing one is moved directly,
            // so its record is brought from local to world space here.
            if (LocalSpace())
            {
                const fLaneValue pp(position.m), vv(velocity.m);
                position = fVector4(fLane::WithW(m_rotationRows.R.m * fLane::Splat(pp.f[0]) + m_rotationRows.U.m * fLane::Splat(pp.f[1]) +
                                                     m_rotationRows.F.m * fLane::Splat(pp.f[2]) + m_position.m,
                                                 0.0f));
                velocity = fVector4(fLane::WithW(m_rotationRows.R.m * fLane::Splat(vv.f[0]) + m_rotationRows.U.m * fLane::Splat(vv.f[1]) +
                                                     m_rotationRows.F.m * fLane::Splat(vv.f[2]),
                                                 0.0f));
            }
            c->SetPosition(position);
            c->SetDirection(fVector4(Unit3(-velocity.m, _mm_setr_ps(0, 1, 0, 0))));
            if (c->m_flags & ParticleInstanceFlags::kWorldSpace)
                ApplyChildVelocity(*c, velocity);
        }
        a = end;
        s.trailRecords = 0;
        // Room for the particles alive and those about to be made: 20 live and 5 requested need
        // 25, which is rounded up to 32 below.
        need += uint64_t(s.spawnRequest) + s.liveCount;
    }
    if (need > m_trailCapacity && need < UINT32_MAX - 16)
        ReserveTrailRecords(RoundUp16(need));
}

void ParticleEffectInstance::Advance(float seconds)
{
    ParticleSystemInstance::Advance(seconds);
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        if (!c->m_finished)
            c->Advance(seconds);
}

void ParticleEffectInstance::AdvanceNow(float seconds)
{
    // The emission clocks ran in Step, which reserved the blocks for what they released; they
    // run again here only when a reset started the emitters over.
    if (ApplyReset())
    {
        for (ParticleEmitterInstance* e : m_emitters)
            if (!m_halted)
                e->UpdateEmission(seconds);
        for (uint32_t i = 0; i < m_streams.Count(); ++i)
            m_streams[i].ReserveBlocks();
    }
    // One set of output arrays serves all the emitters, in list order. The capacities travel with
    // the pointers, so an array that could not be allocated comes with a capacity of 0.
    ParticleEmitOutputs out{m_deaths, m_deathCapacity, m_trails, m_trailCapacity};
    for (ParticleEmitterInstance* e : m_emitters)
        e->Emit(seconds, *m_effect, m_forceFields, m_forceFieldCount, LocalSpace(), out);
}

void ParticleEffectInstance::QueueGather()
{
    ParticleJobQueue& q = ParticleJobQueues::Advance();
    // When the queue has no slot to give, no gather is queued. The job is filled in completely
    // before Commit hands it over.
    if (auto* job = static_cast<ParticleAdvanceJob*>(q.Allocate()))
    {
        *job = ParticleAdvanceJob{this, 0};
        q.Commit();
    }
}

void ParticleEffectInstance::GatherAfterAdvance()
{
    // While steps of the prewarm remain there is nothing to show: the counts are set to zero and
    // the bounds, the draw records and the children are left untouched.
    if (m_prewarmLeft > 0)
    {
        m_spriteCount = m_modelCount = m_activeStreams = 0;
        m_spriteCountForDraw.store(0, std::memory_order_release);
        return;
    }
    CountStreams();
    m_spriteCountForDraw.store(m_spriteCount, std::memory_order_release);
    __m128 pLo = fLane::Splat(kEffectHuge), pHi = fLane::Splat(-kEffectHuge);
    __m128 eLo = pLo, eHi = pHi;
    const fVector4 origin = m_position;
    for (ParticleEmitterInstance* e : m_emitters)
    {
        e->GatherBounds(LocalSpace() ? &m_rotationRows : nullptr, LocalSpace() ? &origin : nullptr);
        // An emitter without sprites is skipped so that its box cannot widen the result.
        if (e->spriteCount == 0)
            continue;
        pLo = fLane::Min(pLo, e->positionMin);
        pHi = fLane::Max(pHi, e->positionMax);
        eLo = fLane::Min(eLo, e->extentMin);
        eHi = fLane::Max(eHi, e->extentMax);
    }
    // In local space the merged boxes are still in the instance's own coordinates. This must
    // happen before the children are added, whose extents are already in world space and would
    // otherwise be transformed twice.
    if (LocalSpace())
    {
        TransformBox(pLo, pHi, m_rotationRows, m_position);
        TransformBox(eLo, eHi, m_rotationRows, m_position);
    }
    m_positionBounds = {fVector4(pLo), fVector4(pHi)};
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
    {
        c->GatherAfterAdvance();
        // A child that publishes no sprites may still hold bounds from an earlier pass, for
        // instance when it returned early above, so its box is not used. Children widen the extent
        // bounds only, not the position bounds.
        if (c->PublishedSprites() != 0)
        {
            eLo = fLane::Min(eLo, c->m_extentBounds.minimum);
            eHi = fLane::Max(eHi, c->m_extentBounds.maximum);
        }
    }
    m_extentBounds = {fVector4(eLo), fVector4(eHi)};
    RefreshDrawRecords();
    for (ParticleDrawRecord& r : m_drawRecords)
    {
        uint32_t active = 0;
        for (uint32_t k = 0; k < r.entryCount; ++k)
            active |= r.entries[k].activeStreamMask;
        // With no active stream the record gets a small box round the origin in place of whatever
        // bounds it held; in local space the step below moves it to the instance.
        if (active == 0)
        {
            r.boundsMin = fVector4(-0.1f, -0.1f, -0.1f, 0.0f);
            r.boundsMax = fVector4(0.1f, 0.1f, 0.1f, 0.0f);
        }
        if (LocalSpace())
        {
            __m128 lo = r.boundsMin.m, hi = r.boundsMax.m;
            TransformBox(lo, hi, m_rotationRows, m_position);
            r.boundsMin = fVector4(lo);
            r.boundsMax = fVector4(hi);
        }
    }
    // Called for its effect on m_finished, which StepOnce and Advance read to pass over or remove
    // finished children.
    IsFinished();
    m_dataReady = true;
}

// Finished is final only for a finite effect. Otherwise the state is worked out afresh on each
// call and can go back to unfinished. An instance is not finished before all its children are.
bool ParticleEffectInstance::IsFinished()
{
    if (m_finite && m_finished)
        return true;
    m_finished = false;
    if (!EmittersDone())
        return false;
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        if (!c->IsFinished())
            return false;
    m_finished = true;
    return true;
}

// Grows only, and returns null if that fails, leaving the old array in place. Growing frees boxes
// that collision jobs write to, so it must not run while jobs from an earlier step are still
// working.
ParticleBoundsPair* ParticleEffectInstance::CollisionBoundsFor(uint32_t stream, uint32_t jobs)
{
    CollisionBounds& b = m_collisionBounds[stream];
    if (jobs > b.capacity)
    {
        auto* pairs = new (std::nothrow) ParticleBoundsPair[jobs];
        if (!pairs)
            return nullptr;
        delete[] b.pairs;
        b.pairs = pairs;
        b.capacity = jobs;
    }
    return b.pairs;
}

void ParticleEffectInstance::QueueCollisionJobs(float step)
{
    if ((m_flags & ParticleInstanceFlags::kCollision) && m_collisionBounds)
    {
        // The budget is a running total kept by the renderer, so the instances that queue jobs
        // draw on the same one.
        uint32_t budget = m_renderer ? m_renderer->CollisionBudget() : 0;
        const ParticlePhysicsFace* physics = m_renderer ? m_renderer->PhysicsFace() : nullptr;
        m_bodyCount = 0;
        if (m_bodies && m_bodySource && m_collisionFilter && physics)
        {
            // The query box is one unit larger on each side than the drawn extent. If the extent
            // is still inverted the query is skipped and no bodies are tested.
            const __m128 one = _mm_setr_ps(1, 1, 1, 0);
            const ParticleBoundsPair box{fVector4(m_extentBounds.minimum.m - one), fVector4(m_extentBounds.maximum.m + one)};
            if (box.minimum.f[0] <= box.maximum.f[0])
                m_bodyCount = physics->QueryBodies(m_bodySource, box, m_collisionFilter, m_bodies, kCollisionBodies);
            if (m_bodyCount > kCollisionBodies)
                m_bodyCount = kCollisionBodies;
        }
        // The gather merges this step's job boxes only.
        for (uint32_t i = 0; i < m_streams.Count(); ++i)
            m_streams[i].collisionBoundCount = 0;
        ParticleJobQueue& queue = ParticleJobQueues::Collision();
        for (uint32_t i = 0; i < m_streams.Count() && (m_bodyCount > 0 || m_colliderCount > 0); ++i)
        {
            ParticleStream& s = m_streams[i];
            const ParticleTypeDef& type = *s.def->type;
            if (type.collisionMode == 0 || s.liveCount == 0)
                continue;
            const bool withBodies = type.collidesWithBodies && m_bodyCount > 0;
            // Against bodies every block is a job of its own, so one stream's tests spread over
            // the workers; against the effect's colliders alone the stream is one job.
            const uint32_t jobs = withBodies ? s.blockCount : 1;
            ParticleBoundsPair* bounds = CollisionBoundsFor(i, jobs);
            if (!bounds)
                continue;
            s.collisionBounds = bounds;
            ParticleBlock* block = s.firstActive;
            for (uint32_t j = 0; j < jobs && block; ++j)
            {
                // A job against bodies takes one block. The single job without bodies starts at
                // the first block and is given the stream's whole block count and live count.
                ParticleBlock* first = block;
                const uint32_t live = withBodies ? first->liveCount : s.liveCount;
                block = withBodies ? block->next : nullptr;
                if (live == 0)
                    continue;
                // Estimates the expected number of tests, in hundredths before the division: 4
                // bodies, 50 particles and a chance of 0.5 give 10000 / 100 = 100. Work against
                // the effect's own colliders is free.
                const uint32_t cost = withBodies
                                          ? uint32_t(uint64_t(float(m_bodyCount) * float(live) * type.collisionChance * 100.0f) / 100)
                                          : 0;
                // A job that would bring the total up to the limit is left out for this step,
                // though a cheaper one after it may still fit. The second test drops a stream that
                // ignores bodies when the effect has no colliders.
                if (!(budget + cost < kCollisionBudget) || !(type.collidesWithBodies || m_colliderCount > 0))
                    continue;
                auto* job = static_cast<ParticleCollisionJob*>(queue.Allocate());
                if (!job)
                    continue;
                // The count rises only once a job has its slot, so the boxes in use are contiguous
                // from the start of the array. Each starts inverted, ready for the job to widen
                // it.
                ParticleBoundsPair& out = bounds[s.collisionBoundCount++];
                out.minimum = fVector4(kEffectHuge, kEffectHuge, kEffectHuge, kEffectHuge);
                out.maximum = fVector4(-kEffectHuge, -kEffectHuge, -kEffectHuge, -kEffectHuge);
                *job = ParticleCollisionJob{step,
                                            &s,
                                            first,
                                            withBodies ? 1u : s.blockCount,
                                            withBodies ? m_bodies : nullptr,
                                            withBodies ? m_bodyCount : 0,
                                            m_colliders,
                                            m_colliderCount,
                                            s.hits,
                                            s.hitCapacity,
                                            m_types,
                                            m_collisionFilter,
                                            &out,
                                            withBodies ? physics : nullptr};
                queue.Commit();
                budget += cost;
            }
        }
        // Written back before the children are visited, so they continue from this instance's
        // total.
        if (m_renderer)
            m_renderer->SetCollisionBudget(budget);
    }
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        c->QueueCollisionJobs(step);
}

void ParticleEffectInstance::UpdateMaterials()
{
    ParticleSystemInstance::UpdateMaterials();
    // Models count for every layer. The bits are passed up to all ancestors, so a parent's mask
    // covers the layers of everything below it; bits are only added here.
    const uint32_t value = (m_flags & ParticleInstanceFlags::kModels) ? ~0u : m_renderLayerMask;
    m_renderMask |= value;
    for (ParticleEffectInstance* p = m_parent; p; p = p->m_parent)
        p->m_renderMask |= value;
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        c->UpdateMaterials();
}

// The total is passed along the tree: starting from 10, with 5 particles here and 3 in a child,
// the result is 18. The base is told to leave children out because the loop adds them. The next
// two counts work the same way.
uint32_t ParticleEffectInstance::CountParticles(uint32_t start, bool withChildren) const
{
    uint32_t n = ParticleSystemInstance::CountParticles(start, false);
    for (const ParticleEffectInstance* c = m_firstChild; withChildren && c; c = c->m_next)
        n = c->CountParticles(n, true);
    return n;
}

uint32_t ParticleEffectInstance::CountSpriteParticles(uint32_t start, bool withChildren) const
{
    uint32_t n = ParticleSystemInstance::CountSpriteParticles(start, false);
    for (const ParticleEffectInstance* c = m_firstChild; withChildren && c; c = c->m_next)
        n = c->CountSpriteParticles(n, true);
    return n;
}

uint32_t ParticleEffectInstance::CountModelParticles(uint32_t start, bool withChildren) const
{
    uint32_t n = ParticleSystemInstance::CountModelParticles(start, false);
    for (const ParticleEffectInstance* c = m_firstChild; withChildren && c; c = c->m_next)
        n = c->CountModelParticles(n, true);
    return n;
}

void ParticleEffectInstance::AddToViews(fRenderView* view, uint32_t depth, uint32_t flags)
{
    // A fixed space effect is given to the renderer's own view entry point; the others take the
    // base's route. Children choose for themselves, one level deeper.
    if (m_flags & ParticleInstanceFlags::kFixedSpace)
    {
        if (m_renderer)
            m_renderer->AddToView(view, this);
    }
    else
        ParticleSystemInstance::AddToViews(view, depth, flags);
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        c->AddToViews(view, depth + 1, flags);
}

void ParticleEffectInstance::SetPosition(const fVector4& position)
{
    // In local space only the instance moves: its boxes are transformed at gather time, and the
    // colliders and force fields keep their positions within that space.
    if (LocalSpace())
    {
        m_position = position;
        return;
    }
    ParticleSystemInstance::SetPosition(position);
    // An attachment moves along only if its definition says so. A force field without a definition
    // always follows.
    for (uint32_t i = 0; i < m_colliderCount; ++i)
        if (DefByte(m_colliders[i].def, 0x24))
            m_colliders[i].parentPosition = position;
    for (uint32_t i = 0; i < m_forceFieldCount; ++i)
        if (!m_forceFields[i].def || DefByte(m_forceFields[i].def, 0x30))
            m_forceFields[i].parentPosition = position;
}

void ParticleEffectInstance::SetRotation(const fQuaternion& rotation)
{
    ParticleSystemInstance::SetRotation(rotation);
    if (LocalSpace())
    {
        // The rows are the matrix form of the rotation, with no translation, and are used wherever
        // local values are turned into world ones. They have to be rebuilt with every new
        // rotation.
        fTransform t;
        fTransform::FromTransformQ(fTransformQ{rotation, fVector3(0.0f, 0.0f, 0.0f, 0.0f)}, t);
        m_rotationRows = fRotation{t.R, t.U, t.F};
    }
    else
        for (uint32_t i = 0; i < m_colliderCount; ++i)
            if (DefByte(m_colliders[i].def, 0x24))
                m_colliders[i].parentRotation = rotation;
    // Outside the else on purpose of effect: force fields take the new rotation in local space
    // too, while colliders do so only in the other spaces.
    for (uint32_t i = 0; i < m_forceFieldCount; ++i)
        if (!m_forceFields[i].def || DefByte(m_forceFields[i].def, 0x32))
            m_forceFields[i].parentRotation = rotation;
}

void ParticleEffectInstance::SetDirection(const fVector4& direction)
{
    // Builds a basis whose y axis is the direction. For a direction straight up, the cross product
    // with up vanishes, so x falls back to (0, 0, -1) and z becomes (1, 0, 0), which keeps the
    // basis valid.
    const __m128 y = Unit3(fLane::WithW(direction.m, 0.0f), _mm_setr_ps(0, 1, 0, 0));
    const __m128 x = Unit3(fLane::Cross3(_mm_setr_ps(0, 1, 0, 0), y), _mm_setr_ps(0, 0, -1, 0));
    const __m128 z = Unit3(fLane::Cross3(x, y), _mm_setr_ps(1, 0, 0, 0));
    fQuaternion q;
    fQuaternion::FromRotation(q, fRotation{fVector3(x), fVector3(y), fVector3(z)});
    SetRotation(q);
}

void ParticleEffectInstance::SetWorldTransform(const fTransform& transform, const fQuaternion& rotation)
{
    ParticleSystemInstance::SetWorldTransform(transform, rotation);
    // Children get the same transform as the parent, not one relative to it.
    for (ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        c->SetWorldTransform(transform, rotation);
}

void ParticleEffectInstance::SetScreenPosition(float x, float y)
{
    if (!m_renderer)
        return;
    const float w = m_renderer->ScreenWidth(), h = m_renderer->ScreenHeight();
    // Pixels are measured from the screen's centre, and both axes are divided by 0.025 of the
    // width, which keeps the scale uniform. At 1920 by 1080 a unit is 48 pixels, so the corner
    // (1920, 1080) becomes (20, 11.25). Depth is kept.
    SetPosition(fVector4((x - w * 0.5f) / (0.025f * w), (y - h * 0.5f) / (0.025f * w), m_position.f[2], m_position.f[3]));
}

fVector4 ParticleEffectInstance::GetScreenPosition() const
{
    if (!m_renderer)
        return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    const float w = m_renderer->ScreenWidth(), h = m_renderer->ScreenHeight();
    // Reverses SetScreenPosition: at a width of 1920, an x of 20 gives 960 + 48 * 20 = 1920. Only
    // x and y are screen coordinates; the other two lanes are merely scaled.
    return fVector4(_mm_setr_ps(w * 0.5f, h * 0.5f, 0.0f, 0.0f) + fLane::Splat(0.025f * w) * m_position.m);
}
