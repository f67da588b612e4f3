// The live particles of one stream definition in one effect instance: a doubly linked list of
// pool blocks plus the spare blocks reserved for this step's spawns. One job touches a stream at a
// time; only the collision hit count is shared (collision jobs of one stream's blocks).
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <atomic>
#include <cstdint>

class fMaterialSet;
struct ParticleBlock;
struct ParticleEffectDef;
struct ParticleStreamDef;

struct ParticleBoundsPair
{
    fVector4 minimum;
    fVector4 maximum;
};

// One model particle as the atlas model renderer's transform stream takes it (28 bytes).
struct ParticleModelInstance
{
    float position[3];
    float rotation[4];  // x, y, z, w
};
static_assert(sizeof(ParticleModelInstance) == 28);

struct ParticleHitRecord
{
    float position[3];
    float normal[3];
};

struct ParticleStream
{
    const ParticleStreamDef* def = nullptr;
    float speedMin = 0.0f;
    float speedMax = 0.0f;
    uint32_t blockCount = 0;
    ParticleBlock* firstActive = nullptr;
    ParticleBlock* firstFree = nullptr;
    const ParticleEffectDef* deathEffect = nullptr;
    const ParticleEffectDef* impactEffect = nullptr;
    const ParticleEffectDef* trailEffect = nullptr;
    const void* modelData = nullptr;
    // Model streams: the model's materials (one reference, made by the first material update) and
    // the instances the last gather wrote, one per live particle in block order.
    fMaterialSet* modelMaterials = nullptr;
    ParticleModelInstance* modelInstances = nullptr;
    uint32_t modelInstanceCapacity = 0;
    uint32_t modelInstanceCount = 0;
    fVector4 extentMin{3.402823e38f, 3.402823e38f, 3.402823e38f, 3.402823e38f};
    fVector4 extentMax{-3.402823e38f, -3.402823e38f, -3.402823e38f, -3.402823e38f};
    fVector4 positionMin{3.402823e38f, 3.402823e38f, 3.402823e38f, 3.402823e38f};
    fVector4 positionMax{-3.402823e38f, -3.402823e38f, -3.402823e38f, -3.402823e38f};
    uint32_t liveCount = 0;
    uint32_t deathRecords = 0;
    std::atomic<uint32_t> hitCount{0};
    uint32_t trailRecords = 0;
    uint32_t spawnRequest = 0;
    uint32_t spawnRemainder = 0;
    float sizeFactor = 1.0f;  // largest half-extent of a model particle's box, else 1
    uint32_t typeIndex = 0;
    uint32_t cumulativePercent = 0;
    uint8_t enabled = 1;
    uint8_t colourOverride = 0;
    uint8_t overrideColour[4] = {};
    uint32_t variantIndex = 0;
    ParticleHitRecord* hits = nullptr;
    uint32_t hitCapacity = 0;
    // Bounds the collision jobs of this step wrote, merged into the extents when bounds are gathered.
    ParticleBoundsPair* collisionBounds = nullptr;
    uint32_t collisionBoundCount = 0;

    ParticleStream() = default;
    ParticleStream(const ParticleStream&) = delete;
    ParticleStream& operator=(const ParticleStream&) = delete;
    ~ParticleStream() { Destroy(); }

    // Free slots (blocks × 8 − live) cover the spawn request, as far as the pool can give blocks.
    void ReserveBlocks();
    // Every spare block goes back to the pool.
    void ReleaseFreeBlocks();
    // Spare and active blocks back to the pool, hit records and model instances freed, the model
    // materials released.
    void Destroy();
    // Room for n hit records (old ones dropped); the hit count restarts at 0. False when out of memory.
    bool ReserveHitRecords(uint32_t n);
    // The first spare block taken off the free list (its link cleared), or null.
    ParticleBlock* TakeSpareBlock();
};
