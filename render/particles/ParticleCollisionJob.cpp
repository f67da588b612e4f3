// The collision job body. Bodies are tested before colliders and a test only replaces a nearer
// hit, so each particle resolves at most one hit per step.
#include "render/particles/ParticleCollisionJob.h"

#include "render/particles/ParticleCollider.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <cmath>

namespace
{
using namespace ParticleMaths;

// Collides a run of particle blocks after their move. For each live particle, Execute rebuilds the
// last step from position and velocity, gathers a hit from the bodies and then the colliders, and
// writes the response back into the record. The collision mode picks the test: 1 casts rays, 2
// sweeps spheres, and 3 enters the bodies' world boxes through EnterBox and NearestFaceAxes while
// still casting rays at the colliders.
constexpr float kCollisionHuge = 3.4028235e38f;
constexpr uint32_t kCachedBoxes = 32;

// The entry of segment s→s+d into an axis-aligned box, as a share of d in [0, 1]; false when the
// segment starts inside, misses or does not reach it.
bool EnterBox(__m128 s, __m128 d, const ParticleBoundsPair& box, float& entry)
{
    const fLaneValue sl(s), dl(d);
    // The segment is inside the box between its latest entry and its earliest exit over the three
    // axes. From x = -1 with d.x = 4 into a box over 0 to 1, t1 = 0.25 and t2 = 0.5; if the other
    // axes stay inside throughout, the entry is 0.25.
    float enter = -kCollisionHuge, leave = kCollisionHuge;
    for (int i = 0; i < 3; ++i)
    {
        float di = dl.f[i];
        // A still axis gets a tiny step of the same sign, so the division stays finite: inside the
        // slab its range becomes huge, outside it falls far beyond the segment.
        if (std::fabs(di) < 1e-6f)
            di = di < 0.0f ? -1e-6f : 1e-6f;
        const float inv = 1.0f / di;
        float t1 = (box.minimum.f[i] - sl.f[i]) * inv, t2 = (box.maximum.f[i] - sl.f[i]) * inv;
        if (t1 > t2)
            std::swap(t1, t2);
        enter = std::fmax(enter, t1);
        leave = std::fmin(leave, t2);
    }
    if (!(enter <= leave) || enter < 0.0f || enter > 1.0f)
        return false;
    entry = enter;
    return true;
}

// The positive unit axes whose faces lie nearest q, summed and normalised.
__m128 NearestFaceAxes(__m128 q, const ParticleBoundsPair& box)
{
    const fLaneValue ql(q);
    float gap[3];
    float least = kCollisionHuge;
    for (int i = 0; i < 3; ++i)
    {
        gap[i] = std::fmin(std::fabs(ql.f[i] - box.minimum.f[i]), std::fabs(ql.f[i] - box.maximum.f[i]));
        least = std::fmin(least, gap[i]);
    }
    float axes[3];
    // Faces within 1e-5 of the nearest count as tied, so a point on an x-y edge yields about
    // (0.707, 0.707, 0).
    for (int i = 0; i < 3; ++i)
        axes[i] = gap[i] <= least + 1e-5f ? 1.0f : 0.0f;
    return Unit3(Load3(axes), _mm_setr_ps(0, 1, 0, 0));
}
} // namespace

void ParticleCollisionJob::Execute(const ParticleCollisionJob& job)
{
    ParticleStream& stream = *job.stream;
    const uint32_t t = stream.typeIndex;
    const ParticleTypeDef& type = job.types[t];
    // Types share mask bits modulo 32: type 33 answers to the same collider bit as type 1.
    const uint32_t mask = 1u << (t % 32);
    const float h = stream.sizeFactor;
    __m128 boundsMin = fLane::Splat(kCollisionHuge), boundsMax = fLane::Splat(-kCollisionHuge);
    uint32_t hits = 0;
    const uint32_t mode = type.collisionMode;
    // An early return here leaves boundsOut untouched.
    if (mode == 0 || mode > 3 || job.blockCount == 0)
        return;
    // Without a physics face the count is forced to 0, so no loop below reaches the null pointer.
    const uint32_t bodyCount = job.physics ? job.bodyCount : 0;
    ParticleBoundsPair boxes[kCachedBoxes];
    bool boxesRead = false;
    const __m128 up = _mm_setr_ps(0, 1, 0, 0);

    ParticleBlock* block = job.firstBlock;
    for (uint32_t b = 0; b < job.blockCount && block; ++b, block = block->next)
    {
        for (uint32_t i = 0; i < block->liveCount; ++i)
        {
            ParticleRecord& p = block->records[i];
            const float r = p.size * h;
            // Skipped particles still reach the bounds update at the loop's end, so the bounds
            // cover resting ones as well.
            if (!(p.flags & (ParticleFlags::kNoCollision | ParticleFlags::kAtRest)))
            {
                const __m128 pos = Load3(p.position), v = Load3(p.velocity);
                const __m128 d = v * fLane::Splat(job.step);
                // The position already includes this step, so going back by velocity * step finds
                // the start: x = 5 at speed 10 with a 0.1 step began at 4.
                const __m128 s = pos - d;
                const float L = Length3(d);
                // A particle that did not move casts straight up with length 0.
                const __m128 dir = L > 0.0f ? d * fLane::Splat(1.0f / L) : up;
                ParticleHit hit;
                // How far the particle is lifted off the surface along the normal after a hit.
                float offset = 0.01f;
                if (mode == 2)
                {
                    offset = 0.02f;
                    for (uint32_t k = 0; k < bodyCount; ++k)
                        job.physics->CastSphere(job.bodies[k], hit, fVector4(s), fVector4(pos), r, job.collisionFilter);
                    for (uint32_t k = 0; k < job.colliderCount; ++k)
                        if (job.colliders[k].typeMask & mask)
                            job.colliders[k].SweepSphere(fVector4(s), fVector4(dir), L, r, hit);
                }
                else
                {
                    if (mode == 1)
                    {
                        const ParticleRay ray{fVector4(s), fVector4(dir), L};
                        for (uint32_t k = 0; k < bodyCount; ++k)
                            job.physics->TestRay(job.bodies[k], ray, job.collisionFilter, hit);
                    }
                    else
                    {
                        // The first particle to get here reads the boxes, and the rest of the job
                        // reuses them. Bodies beyond the cache have their bounds read again for
                        // each particle.
                        if (!boxesRead)
                        {
                            for (uint32_t k = 0; k < bodyCount && k < kCachedBoxes; ++k)
                                job.physics->WorldBounds(job.bodies[k], boxes[k]);
                            boxesRead = true;
                        }
                        for (uint32_t k = 0; k < bodyCount; ++k)
                        {
                            ParticleBoundsPair box;
                            if (k < kCachedBoxes)
                                box = boxes[k];
                            else
                                job.physics->WorldBounds(job.bodies[k], box);
                            float e;
                            if (EnterBox(s, d, box, e))
                            {
                                const __m128 q = s + d * fLane::Splat(e);
                                hit.position = fVector4(q);
                                hit.normal = fVector4(NearestFaceAxes(q, box));
                                // e is a share of the step, while the collider tests compare
                                // distances: e = 0.25 of a step 2 long is 0.5. A collider can
                                // still replace this hit with a nearer one.
                                hit.distance = e * L;
                                break;
                            }
                        }
                    }
                    for (uint32_t k = 0; k < job.colliderCount; ++k)
                        if (job.colliders[k].typeMask & mask)
                            job.colliders[k].CastRay(fVector4(s), fVector4(dir), L, hit);
                }
                if (hit.distance < kCollisionHuge)
                {
                    ++hits;
                    const __m128 n = fLane::WithW(hit.normal.m, 0.0f);
                    const __m128 vn = n * fLane::Splat(fLane::Dot3(v, n));
                    // The part along the normal is reversed and scaled by bounce, the rest scaled
                    // by slide. With v = (3, -4, 0), n = (0, 1, 0), slide 0.5 and bounce 0.25 the
                    // result is (1.5, 1, 0).
                    const __m128 bounced = (v - vn) * fLane::Splat(type.slide) - vn * fLane::Splat(type.bounce);
                    // Travel left after the contact is spent along the new direction. The clamp is
                    // needed because a plane hit may lie slightly beyond L.
                    const float remaining = std::fmax(0.0f, L - hit.distance);
                    const __m128 moved = fLane::WithW(hit.position.m, 0.0f) + n * fLane::Splat(offset) +
                                         Unit3(bounced, up) * fLane::Splat(remaining);
                    Store3(p.position, moved);
                    // A type that dies on hit keeps its incoming velocity, and the rest test below
                    // uses that one too.
                    const __m128 after = type.dieOnHit ? v : bounced;
                    Store3(p.velocity, after);
                    // Read before the decrement: a budget of 1 means this was the last hit
                    // allowed, and kNoCollision keeps later steps from testing the particle.
                    const bool spent = p.collisionBudget == 1;
                    --p.collisionBudget;
                    p.flags &= ~(ParticleFlags::kNoCollision | ParticleFlags::kAtRest | ParticleFlags::kDead);
                    if (spent)
                        p.flags |= ParticleFlags::kNoCollision;
                    if (Length3(after) < type.restSpeed)
                        p.flags |= ParticleFlags::kAtRest;
                    if (type.dieOnHit)
                        p.flags |= ParticleFlags::kDead;
                    if (job.hitCapacity != 0)
                    {
                        // The count goes up even when the records are full, so it can exceed
                        // hitCapacity and readers must clamp it. Relaxed order makes the slots
                        // unique but does not publish the records' contents.
                        const uint32_t slot = stream.hitCount.fetch_add(1, std::memory_order_relaxed);
                        if (slot < job.hitCapacity)
                        {
                            Store3(job.hits[slot].position, hit.position.m);
                            Store3(job.hits[slot].normal, n);
                        }
                    }
                }
            }
            const __m128 pos = Load3(p.position);
            const __m128 grow = fLane::Splat(2.0f * r);
            boundsMin = fLane::Min(boundsMin, pos - grow);
            boundsMax = fLane::Max(boundsMax, pos + grow);
        }
    }
    // With no hit nothing is written, and the caller's earlier bounds stand.
    if (hits > 0 && job.boundsOut)
    {
        job.boundsOut->minimum = fVector4(boundsMin);
        job.boundsOut->maximum = fVector4(boundsMax);
    }
}
