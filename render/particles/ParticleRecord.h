// One live particle (112 bytes) and the pool block of eight that holds it. Bytes 32 to 79 go to
// the GPU instance unchanged, so their order and widths are the particle shader's input.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstddef>
#include <cstdint>

struct ParticleColourKey;
struct ParticleFrameEntry;
struct ParticleStream;
struct ParticleTypeDef;
struct SpawnSample;

// What a new particle takes from its emitter: the speed multiplier, the emitter's velocity (added
// to every new particle) and its rotation (orientation mode 4).
struct ParticleSpawnFrame
{
    float speedScale = 1.0f;
    fVector4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    fQuaternion rotation = fQuaternion::Identity();
};

// An event that drives the trail effect of a particle: kind 0 moved, 1 created, 2 gone.
struct ParticleTrailRecord
{
    float position[3];
    float velocity[3];  // scaled by the type's trail velocity scale
    void* trailLink;    // kind 2: the link's value; kinds 0 and 1: the link's address
    uint32_t kind;
    uint32_t pad;
};

namespace ParticleFlags
{
constexpr uint32_t kNextFrameMask = 0xFFu;
constexpr uint32_t kColourFixed = 1u << 8;
constexpr uint32_t kSpeedStretch = 1u << 9;
constexpr uint32_t kNoCollision = 1u << 10;  // also: the collision budget is spent
constexpr uint32_t kAtRest = 1u << 11;
constexpr uint32_t kDead = 1u << 12;
constexpr uint32_t kSpawnCleared = 1u << 13;
constexpr uint32_t kStaticFrame = 1u << 14;
} // namespace ParticleFlags

struct alignas(16) ParticleRecord
{
    uint8_t work[16];
    uint8_t keyIndex;
    uint8_t typeIndex;
    uint8_t collisionBudget;
    uint8_t frame;
    uint32_t flags;
    uint16_t frameTiming[2];  // float16 {frame rate, phase}
    float remaining;          // seconds of life left
    float position[3];
    float rotation;
    float size;
    float stretch;
    float textureBlend;
    float alphaRef;
    uint8_t direction[4];  // unit vector bytes z, y, x, w
    uint8_t normal[4];
    uint8_t colour[4];  // RGBA8
    uint8_t params[4];  // orientation mode, orientation parameter, turbulence × 2.55, 0
    float velocity[3];
    float keyValue;
    uint16_t halves[4];  // float16 {seed, lifetime, two values kept from the type}
    void* trailLink;

    // The type's start values (keys from the effect-wide table K, frames from F).
    static void Init(ParticleRecord& r, const ParticleTypeDef& type, const ParticleColourKey* keys, const ParticleFrameEntry* frames,
                     const ParticleStream& stream);
    static void Spawn(ParticleRecord& r, const SpawnSample& sample, float dt, const fVector4& force, float drag, float speed,
                      bool turbulence, const ParticleTypeDef& type, const ParticleColourKey* keys, const ParticleFrameEntry* frames,
                      const ParticleStream& stream, const ParticleSpawnFrame& emitter);
    // src aged by dt into dst (the two may be one record).
    static void Update(ParticleRecord& dst, const ParticleRecord& src, float dt, const fVector4& force, float drag, bool turbulence,
                       const ParticleTypeDef& type, const ParticleColourKey* keys, const ParticleFrameEntry* frames);
    // Key and frame walks stay inside the type's own keys and frames, whatever the record holds.
    static void EvaluateKeys(ParticleRecord& dst, const ParticleRecord& src, float dt, const ParticleTypeDef& type,
                             const ParticleColourKey* keys);
    static void EvaluateFrames(ParticleRecord& dst, const ParticleRecord& src, float dt, const ParticleTypeDef& type,
                               const ParticleFrameEntry* frames);
    static void Integrate(ParticleRecord& dst, const float* position, const float* velocity, const fVector4& force, float dt, float drag,
                          bool turbulence);
    static void UpdateStretch(ParticleRecord& r, const ParticleTypeDef& type);
    static void MakeTrailRecord(ParticleTrailRecord& out, ParticleRecord& r, uint32_t kind, const ParticleTypeDef& type);

    // Unit vectors as four bytes z, y, x, w (value × 127 + 127), and back.
    static void EncodeUnit(uint8_t* out, __m128 v);
    static __m128 DecodeUnit(const uint8_t* in);
};

struct alignas(16) ParticleBlock
{
    static constexpr uint32_t kRecords = 8;
    uint32_t liveCount;
    uint32_t pad;
    ParticleBlock* next;
    ParticleBlock* previous;
    ParticleBlock* freeLink;
    ParticleRecord records[kRecords];
};

static_assert(sizeof(ParticleRecord) == 112 && offsetof(ParticleRecord, keyIndex) == 16 && offsetof(ParticleRecord, flags) == 20);
static_assert(offsetof(ParticleRecord, remaining) == 28 && offsetof(ParticleRecord, position) == 32);
static_assert(offsetof(ParticleRecord, direction) == 64 && offsetof(ParticleRecord, params) == 76);
static_assert(offsetof(ParticleRecord, velocity) == 80 && offsetof(ParticleRecord, halves) == 96 && offsetof(ParticleRecord, trailLink) == 104);
static_assert(sizeof(ParticleBlock) == 928 && offsetof(ParticleBlock, records) == 32);
