// One authored force field of an effect instance: a keyed track (position, axis, strength) placed
// with the instance's transform, and the evaluation its kind chose once at binding. Owned and
// touched only by its instance's advance job.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct ParticleForceFieldDef;
struct ParticleRecord;
struct ParticleForceField;

// Returns the field's force on the particle in out (lane 3 is 0); may change the particle's
// velocity, position or remaining life directly.
using ParticleForceFieldEval = void (*)(const ParticleForceField& field, fVector4& out, ParticleRecord& particle, float step);

struct ParticleForceField
{
    enum Kind : uint32_t { Point, Line, Vortex, Directional, KillSphere, AlongVelocity, Orbit, WrapBox, WrapSlab, KindCount };

    const ParticleForceFieldDef* def;
    uint32_t kind;
    ParticleForceFieldEval evaluate;  // null for a kind outside the table: the field adds nothing
    float trackTime;
    float random;
    fVector4 parentPosition;
    fQuaternion parentRotation;
    fVector4 worldPosition;
    fVector4 axis;  // in the instance's frame
    float strength;
    float outerRadius;
    float innerRadius;
    float maximumForce;

    static void Construct(ParticleForceField& field);
    static void Bind(ParticleForceField& field, const ParticleForceFieldDef* def);
    static void Advance(ParticleForceField& field, float step);
};
