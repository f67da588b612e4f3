// One collision job item: a stream's particles (or a run of its blocks) cast along their last
// step against the instance's physics bodies and colliders. Jobs of one stream run on several
// workers at once: each writes only its own particles and its bounds pair; the stream's hit count
// is the one shared word (an atomic add that also hands out the hit-record slots).
#pragma once

#include <cstdint>

struct ParticleStream;
struct ParticleBlock;
struct ParticleCollider;
struct ParticleTypeDef;
struct ParticleHitRecord;
struct ParticleBoundsPair;
class ParticlePhysicsFace;

struct ParticleCollisionJob
{
    float step;
    ParticleStream* stream;
    ParticleBlock* firstBlock;
    uint32_t blockCount;
    const void* const* bodies;
    uint32_t bodyCount;
    const ParticleCollider* colliders;
    uint32_t colliderCount;
    ParticleHitRecord* hits;
    uint32_t hitCapacity;
    const ParticleTypeDef* types;
    uint32_t collisionFilter;
    ParticleBoundsPair* boundsOut;
    const ParticlePhysicsFace* physics;  // null when the instance has no bodies

    static void Execute(const ParticleCollisionJob& job);
};
