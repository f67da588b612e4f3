// Force field tracks and the nine evaluations. Distances are compared squared against the radii;
// every force magnitude is clamped to the field's maximum.
#include "render/particles/ParticleForceField.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleRecord.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace ParticleMaths;

// Moves force fields along their key tracks and applies them to single particles. Construct gives
// a field its defaults, and Bind then attaches a definition and picks the evaluation for its kind.
// Advance interpolates the position, axis and strength that the evaluations read, so it should run
// before them in a step. Some kinds return a force through out, limited here to plus or minus
// maximumForce; the others write zero there and change the particle's velocity, position or
// remaining time directly.
float ClampForce(const ParticleForceField& f, float x) { return std::fmin(f.maximumForce, std::fmax(-f.maximumForce, x)); }

const __m128 kForceZero = _mm_setzero_ps();

// The particle as seen from the field: d points from the field's centre to the particle. Both
// range limits are exclusive.
struct FieldFrame
{
    __m128 p, d;
    float distSq;
    bool inRange;
};

FieldFrame Frame(const ParticleForceField& f, const ParticleRecord& particle)
{
    FieldFrame r;
    r.p = Load3(particle.position);
    r.d = r.p - fLane::WithW(f.worldPosition.m, 0.0f);
    r.distSq = fLane::LengthSq3(r.d);
    r.inRange = f.innerRadius * f.innerRadius < r.distSq && r.distSq < f.outerRadius * f.outerRadius;
    return r;
}

// The axis is not normalised here, so its length scales the directional and vortex forces. Keys
// (1,0,0) and (0,1,0) blended halfway give a length of about 0.71.
__m128 WorldAxis(const ParticleForceField& f) { return Rotate(f.parentRotation, fLane::WithW(f.axis.m, 0.0f)); }

void FieldPoint(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    const FieldFrame fr = Frame(f, particle);
    if (!fr.inRange)
    {
        out = kForceZero;
        return;
    }
    const float dist = std::sqrt(fr.distSq);
    // Falls off with the square of the distance; a positive strength pushes away and a negative
    // one pulls in. Strength -2 at distance 2 gives -0.5, and dividing by the distance makes d a
    // unit direction. Being in range rules out a distance of zero.
    out = fr.d * fLane::Splat(ClampForce(f, f.strength / fr.distSq) / dist);
}

void FieldLine(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    const __m128 p = Load3(particle.position);
    const __m128 w = fLane::WithW(f.worldPosition.m, 0.0f);
    const __m128 a = Unit3(WorldAxis(f), kForceZero);
    // The closest point on the axis line through the field's centre. The radii are measured from
    // that line, so the field is a tube without ends, and its force falls with the plain distance.
    const __m128 nearest = w + a * fLane::Splat(fLane::Dot3(p - w, a));
    const __m128 e = p - nearest;
    const float len = Length3(e);
    if (!(f.innerRadius < len && len < f.outerRadius))
    {
        out = kForceZero;
        return;
    }
    out = e * fLane::Splat(ClampForce(f, f.strength / len) / len);
}

__m128 VelocityDirection(const ParticleRecord& particle) { return Unit3(Load3(particle.velocity), kForceZero); }

void FieldVortex(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    // The force is at right angles to both the axis and the motion, so it bends the path. Its size
    // does not depend on the particle's speed.
    out = Frame(f, particle).inRange ? fLane::Cross3(WorldAxis(f), VelocityDirection(particle)) * fLane::Splat(ClampForce(f, f.strength))
                                     : kForceZero;
    out = fLane::WithW(out.m, 0.0f);
}

void FieldDirectional(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    out = Frame(f, particle).inRange ? WorldAxis(f) * fLane::Splat(ClampForce(f, f.strength)) : kForceZero;
}

void FieldKillSphere(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    // Uses the inner radius alone, with the border included. The record is only marked through its
    // remaining time and stays where it is.
    if (Frame(f, particle).distSq <= f.innerRadius * f.innerRadius)
        particle.remaining = -1.0f;
    out = kForceZero;
}

void FieldAlongVelocity(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    // A positive strength speeds the particle up along its path and a negative one slows it down.
    out = Frame(f, particle).inRange ? VelocityDirection(particle) * fLane::Splat(ClampForce(f, f.strength)) : kForceZero;
}

void FieldOrbit(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    out = kForceZero;
    const FieldFrame fr = Frame(f, particle);
    if (!fr.inRange)
        return;
    const float dist = std::sqrt(fr.distSq);
    const __m128 v = Load3(particle.velocity);
    const __m128 t = fLane::Cross3(Unit3(fr.d, kForceZero), WorldAxis(f));
    const __m128 dir = Unit3(t, VelocityDirection(particle));
    // The velocity is replaced, not accelerated, and its speed is not lowered. Strength 10 at
    // distance 2 asks for 5: a particle at 3 is raised to 5, one at 8 keeps 8.
    const float speed = std::fmax(Length3(v), dist > 0.0f ? f.strength / dist : 0.0f);
    Store3(particle.velocity, dir * fLane::Splat(speed));
}

// Brings one offset lane into [-outer, outer]; an outer radius not above 0 has no box to wrap into.
float WrapLane(float l, float outer)
{
    const float size = 2.0f * outer;
    // Counts the whole boxes to step back. With outer 5, an offset of 7 gives floor(12 / 10) = 1
    // and becomes -3, while 3 gives 0 and stays.
    const float n = std::floor((outer + std::fabs(l)) / size);
    return l - (l < 0.0f ? -1.0f : (l > 0.0f ? 1.0f : 0.0f)) * n * size;
}

void Wrap(const ParticleForceField& f, ParticleRecord& particle, bool allLanes)
{
    if (!(f.outerRadius > 0.0f))
        return;
    const FieldFrame fr = Frame(f, particle);
    // Wrapping is done in the field's own orientation, so the box turns with the parent. The
    // result is rotated back and put around the field's centre; the velocity is not touched.
    fLaneValue l(RotateInverse(f.parentRotation, fr.d));
    l.f[0] = WrapLane(l.f[0], f.outerRadius);
    // With only the first lane wrapped, the particle stays free along the other two local axes.
    if (allLanes)
    {
        l.f[1] = WrapLane(l.f[1], f.outerRadius);
        l.f[2] = WrapLane(l.f[2], f.outerRadius);
    }
    Store3(particle.position, Rotate(f.parentRotation, l.m) + fLane::WithW(f.worldPosition.m, 0.0f));
}

void FieldWrapBox(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    Wrap(f, particle, true);
    out = kForceZero;
}

void FieldWrapSlab(const ParticleForceField& f, fVector4& out, ParticleRecord& particle, float)
{
    Wrap(f, particle, false);
    out = kForceZero;
}

// Indexed by the definition's kind, so the order here has to match the kind values.
const ParticleForceFieldEval kFieldEvaluations[ParticleForceField::KindCount] = {
    FieldPoint, FieldLine, FieldVortex, FieldDirectional, FieldKillSphere, FieldAlongVelocity, FieldOrbit, FieldWrapBox, FieldWrapSlab};

const ParticleForceFieldKey& FieldKey(const ParticleForceFieldDef& def, uint32_t i)
{
    return *reinterpret_cast<const ParticleForceFieldKey*>(def.keys + uint64_t(i) * def.keyStride);
}
} // namespace

void ParticleForceField::Construct(ParticleForceField& field)
{
    // Clears everything, including def and evaluate, so Construct has to come before Bind.
    std::memset(static_cast<void*>(&field), 0, sizeof field);
    field.parentRotation = fQuaternion::Identity();
    field.axis = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    field.strength = -2.0f;
    field.outerRadius = 100.0f;
    field.innerRadius = 0.2f;
    field.maximumForce = 100.0f;
}

void ParticleForceField::Bind(ParticleForceField& field, const ParticleForceFieldDef* def)
{
    field.def = def;
    if (!def)
        return;
    field.kind = def->kind;
    // An unknown kind leaves evaluate null, which a caller has to check before calling through it.
    field.evaluate = def->kind < KindCount ? kFieldEvaluations[def->kind] : nullptr;
    field.outerRadius = def->outerRadius;
    field.innerRadius = def->innerRadius;
    field.maximumForce = def->maximumForce;
    // Drawn once per binding, so a field keeps its place within the strength range rather than
    // flickering from step to step.
    field.random = fMathsRandomFloat();
}

void ParticleForceField::Advance(ParticleForceField& field, float step)
{
    const ParticleForceFieldDef* def = field.def;
    float time = field.trackTime + step;
    if (!def)
    {
        field.trackTime = time;
        return;
    }
    // Progress along the track from 0 to 1. A duration of zero stays at the start.
    float c = def->duration != 0.0f ? Clamp(time / def->duration, 0.0f, 1.0f) : 0.0f;
    // The step that reaches the end shows the start of the track, and the excess time is kept for
    // the next one: duration 2 at time 2.1 continues from 0.1. One duration at most is taken off
    // per call.
    if (def->loop && c == 1.0f)
    {
        c = 0.0f;
        time -= def->duration;
    }
    if (def->keyCount >= 2)
    {
        uint32_t k = 1;
        // Finds the first key at or after c, starting from the second so that k - 1 exists. Beyond
        // the last key nothing is written and the field holds its values.
        while (k < def->keyCount && FieldKey(*def, k).time < c)
            ++k;
        if (k < def->keyCount)
        {
            const ParticleForceFieldKey& a = FieldKey(*def, k - 1);
            const ParticleForceFieldKey& b = FieldKey(*def, k);
            // Two keys at one time: the later one holds.
            const float span = b.time - a.time;
            const float u = span != 0.0f ? (c - a.time) / span : 1.0f;
            const __m128 uu = fLane::Splat(u);
            const __m128 pa = Load3(a.position), pb = Load3(b.position);
            const __m128 local = pa + (pb - pa) * uu;
            // The position is stored in world space, whereas the axis stays in the parent's space
            // and is rotated at each evaluation. A parent that moves therefore shifts the centre
            // only at the next Advance.
            field.worldPosition = Rotate(field.parentRotation, local) + fLane::WithW(field.parentPosition.m, 0.0f);
            const __m128 xa = Load3(a.axis), xb = Load3(b.axis);
            field.axis = xa + (xb - xa) * uu;
            // Each key holds a strength range. Ranges 1..3 and 3..5 blended halfway give 2..4, and
            // a random value of 0.25 picks 2.5.
            const float lower = a.strength[0] + (b.strength[0] - a.strength[0]) * u;
            const float upper = a.strength[1] + (b.strength[1] - a.strength[1]) * u;
            field.strength = lower + field.random * (upper - lower);
        }
    }
    field.trackTime = time;
}
