// Spawn shapes: where an emitter's new particles appear and which way they start. A shape writes
// n (1 to 32) samples, blending from the current placement (sample 0) towards the previous one.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>

struct ParticleEmitterDef;

struct SpawnSample
{
    float position[3];
    float direction[3];  // unit length
};

struct ParticleSpawnInputs
{
    const ParticleEmitterDef* def;
    const float* previousShape;  // 8 parameters
    const float* currentShape;   // 8 parameters
    fVector4 previousOrigin;
    fVector4 currentOrigin;
    fQuaternion rotation;
    fVector4 scale;
};

using ParticleSpawnShapeFn = void (*)(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);

// The particles' choices (faces, edges, frames, keys, collisions) come from a generator of their
// own: particles spawn as the render side's frames come, which follow the machine's timing, and
// must not step the generator the park's scripts draw from. Any thread.
extern fRandomState g_particleRandom;

namespace ParticleSpawnShape
{
constexpr uint32_t kMaxBatch = 32;
// The shape function of a shape type; the point shape for any type outside 1 to 12.
ParticleSpawnShapeFn ForType(uint32_t shapeType);

void Point(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Cone(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Rectangle(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Box(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Sphere(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Ellipsoid(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Grid(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void PlanarFan(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Arc(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Line(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Disc(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void OutlineRectangle(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
void Polygon(SpawnSample* out, uint32_t n, const ParticleSpawnInputs& in);
} // namespace ParticleSpawnShape
