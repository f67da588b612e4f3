// The particle effect definition as it sits in memory after loading: the 160-byte header and the
// records of its one contents block. Every record keeps its stored layout (fixed offsets, checked
// below) because the loader turns stored offsets into pointers in place.
#pragma once

#include <cstddef>
#include <cstdint>

struct ParticleEffectDef;
struct ParticleEmitterDef;
struct ParticleTypeDef;
class ParticleInstanceInterface;
class frParticleRenderer;
class ResourceContext;

// One colour and size key of the effect-wide key table; time is 0 to 1 of the lifetime.
struct ParticleColourKey
{
    float time;
    float sizeMin;
    float sizeMax;
    float keyValue;
    uint8_t colour[4];  // RGBA8
    float spinMin;      // turns per second
    float spinMax;
    float alphaRef;
};

struct ParticleFrameEntry
{
    const char* name;
    uint64_t unused;
    float uv[4];  // minimum u, minimum v, maximum u, maximum v
    float time;   // frame start, 0 to 1
    float ratio;
};

// A point of a stream's speed curve; time is 0 to 1 of the emitter's period.
struct ParticleSpeedPoint
{
    float time;
    float minimum;
    float maximum;
    uint32_t unused;
};

struct ParticleStreamDef
{
    const ParticleSpeedPoint* speedCurve;
    uint16_t speedPointCount;
    uint16_t speedPointStride;
    uint32_t pad0;
    ParticleTypeDef* type;  // a type index while stored
    ParticleEmitterDef* emitter;
    const char* name;
    float spawnWeight;
    uint32_t pad1;
};

struct EmitterKeyframe
{
    float time;
    float force[3];
    float drag;
    float rate;
    float repeatInterval;
    float offset[3];
    float unused[3];
    uint8_t colour[4];
    float shape[8];
};

struct EmitterEvent
{
    const char* name;
    float time;
    float value;
};

struct EmitterPolygonVertex { float x, y; };
struct EmitterPolygonTriangle { uint16_t index[3]; uint16_t unused; };
struct EmitterPolygonEdge { uint16_t index[2]; uint32_t unused; };

// The outline of a shape-12 emitter; its three arrays follow the polygon records in the contents.
struct EmitterPolygon
{
    const EmitterPolygonVertex* vertices;
    const EmitterPolygonTriangle* triangles;
    const EmitterPolygonEdge* edges;
    uint8_t vertexCount;
    uint8_t triangleCount;
    uint8_t edgeCount;
    uint8_t pad[5];
};

struct ParticleEmitterDef
{
    const EmitterKeyframe* keys;
    uint16_t keyCount;
    uint16_t keyStride;
    uint32_t pad0;
    ParticleStreamDef* streams;
    ParticleEffectDef* effect;
    const char* name;
    EmitterEvent* events;
    const EmitterPolygon* polygon;
    uint32_t streamCount;
    uint32_t shapeType;
    uint32_t forceSpace;    // 2: keyframe force in the emitter's own axes
    uint32_t sortFlag;
    uint32_t emissionMode;  // 0 continuous, 1 single period, 2 repeating periods
    uint32_t pad1;
    uint32_t positionMode;
    uint32_t directionMode;
    float startDelay;
    float periodLength;
    uint8_t emits;
    uint8_t turbulence;
    uint16_t eventCount;
    uint32_t pad2;
};

struct ParticleTypeDef
{
    const ParticleColourKey* keys;
    uint16_t keyCount;
    uint16_t keyStride;
    uint32_t pad0;
    const char* name;
    const char* modelName;
    const ParticleFrameEntry* frames;
    const char* deathEffectName;
    ParticleEffectDef* deathEffect;
    const char* impactEffectName;
    ParticleEffectDef* impactEffect;
    const char* trailEffectName;
    ParticleEffectDef* trailEffect;
    uint32_t renderType;  // 1: each particle draws a model
    float lifetimeMin;
    float lifetimeMax;
    float rotationMin;
    float rotationMax;
    float rotationAxis[3];
    float direction[3];
    uint32_t orientationMode;
    uint32_t orientationParam;
    float turbulencePercent;
    uint16_t firstKey;
    uint16_t firstFrame;
    uint16_t frameCount;
    uint16_t ownIndex;
    uint32_t collisionMode;  // 0 none, 1 ray, 2 swept sphere, 3 ray against body boxes
    float bounce;
    float slide;
    float restSpeed;
    float collisionChance;
    float stretchMin;
    float stretchMax;
    float stretchSpeed;
    float trailVelocityScale;
    float frameDuration;
    float frameBlendTime;
    uint8_t randomStartFrame;
    uint8_t loopFrames;
    uint8_t animateOverLife;
    uint8_t pad1;
    uint8_t collisionBudget;
    uint8_t dieOnHit;
    uint8_t pad2;
    uint8_t speedStretch;
    uint8_t enabled;
    uint8_t collidesWithBodies;
    uint8_t randomColour;
    uint8_t randomStaticFrame;
    uint8_t keepColour;
    uint8_t frameByVariant;
    uint16_t materialSlot;
    uint32_t pad3;
};

// Collider and force-field definitions share their head: a key track and a name.
struct ParticleColliderDef
{
    const uint8_t* keys;
    uint16_t keyCount;
    uint16_t keyStride;
    uint32_t pad0;
    const char* name;
    uint32_t kind;  // 0 plane rectangle, 1 sphere, 2 box, 3 capsule
    uint32_t typeMask;
    float duration;
    uint8_t loop;
    uint8_t pad1[3];
    uint64_t pad2;
};

struct ParticleForceFieldDef
{
    const uint8_t* keys;
    uint16_t keyCount;
    uint16_t keyStride;
    uint32_t pad0;
    const char* name;
    uint32_t kind;
    float innerRadius;
    float outerRadius;
    float maximumForce;
    float duration;
    uint8_t loop;
    uint8_t pad1[3];
    uint64_t pad2;
};

// Key of a collider's track.
struct ParticleColliderKey
{
    float time;
    float position[3];
    float dimensions[3];
    float rotation[4];
};

// Key of a force field's track.
struct ParticleForceFieldKey
{
    float time;
    float position[3];
    float axis[3];
    float strength[2];
};

// The 64-byte directory of the contents: table counts and offsets from the contents start.
struct ParticleContentsDirectory
{
    uint16_t emitterCount;
    uint16_t emitterOffset;
    uint32_t pad0;
    uint16_t streamCount;
    uint16_t streamOffset;
    uint16_t pad1[3];
    uint16_t typeOffset;
    uint16_t frameCount;
    uint16_t frameOffset;
    uint16_t keyCount;
    uint16_t keyOffset;
    uint32_t pad2;
    uint16_t colliderCount;
    uint16_t colliderOffset;
    uint32_t pad3;
    uint16_t forceFieldCount;
    uint16_t forceFieldOffset;
    uint32_t pad4;
    uint16_t polygonCount;
    uint16_t pad5;
    uint16_t polygonVertexEntries;
    uint16_t pad6;
    uint16_t polygonTriangleEntries;
    uint16_t pad7[3];
};

struct ParticleEffectDef
{
    ParticleEmitterDef* emitters;
    ParticleTypeDef* types;
    const char* name;
    void* texture;
    const char* material1;
    const char* material2;
    const char* material0;
    uint64_t unused;
    uint8_t* contents;
    uint32_t sortMode;  // 0 none, 1 per emitter, 2 every stream
    uint16_t emitterCount;
    uint16_t typeCount;
    uint32_t spaceMode;
    float prewarmTime;
    ParticleContentsDirectory directory;
    uint32_t resourceSize;
    // The relocation base offset while stored; after loading the simple-effect answer and its
    // computed mark.
    union
    {
        uint32_t relocationBase;
        struct
        {
            uint8_t simpleCache;
            uint8_t simpleKnown;
            uint16_t pad;
        } simple;
    };

    // No feature of the full instance class is needed; computed once and cached in the header.
    bool IsSimple();
    // A top-level instance through the instance factory (the simple class when IsSimple holds);
    // null for an effect whose contents were refused or whose class has no factory entry. The
    // caller owns it.
    ParticleInstanceInterface* CreateInstance(frParticleRenderer* renderer, ResourceContext* context);

    const ParticleStreamDef* Streams() const { return emitterCount ? emitters[0].streams : nullptr; }
    uint32_t StreamCount() const { return directory.streamCount; }
    const ParticleColourKey* Keys() const
    {
        return reinterpret_cast<const ParticleColourKey*>(contents + directory.keyOffset);
    }
    const ParticleFrameEntry* Frames() const
    {
        return reinterpret_cast<const ParticleFrameEntry*>(contents + directory.frameOffset);
    }
    const ParticleColliderDef* Colliders() const
    {
        return reinterpret_cast<const ParticleColliderDef*>(contents + directory.colliderOffset);
    }
    const ParticleForceFieldDef* ForceFields() const
    {
        return reinterpret_cast<const ParticleForceFieldDef*>(contents + directory.forceFieldOffset);
    }
};

namespace ParticleLayout
{
constexpr size_t kHeaderBytes = 160;
constexpr size_t kDirectoryBytes = 64;
constexpr size_t kEmitterBytes = 104;
constexpr size_t kStreamBytes = 48;
constexpr size_t kTypeBytes = 216;
constexpr size_t kFrameBytes = 40;
constexpr size_t kEventBytes = 16;
constexpr size_t kColliderBytes = 48;
constexpr size_t kForceFieldBytes = 56;
constexpr size_t kPolygonBytes = 32;
constexpr size_t kPolygonEntryBytes = 8;
constexpr size_t kColourKeyBytes = 32;
constexpr size_t kEmitterKeyBytes = 88;
constexpr size_t kSpeedPointBytes = 16;
constexpr size_t kColliderKeyBytes = 44;
constexpr size_t kForceFieldKeyBytes = 36;
// More streams than the emitters' 32-bit stream masks hold are refused at load.
constexpr uint32_t kMaxStreams = 32;
} // namespace ParticleLayout

static_assert(sizeof(ParticleEffectDef) == ParticleLayout::kHeaderBytes);
static_assert(offsetof(ParticleEffectDef, contents) == 0x40 && offsetof(ParticleEffectDef, sortMode) == 0x48);
static_assert(offsetof(ParticleEffectDef, emitterCount) == 0x4c && offsetof(ParticleEffectDef, spaceMode) == 0x50);
static_assert(offsetof(ParticleEffectDef, directory) == 0x58 && offsetof(ParticleEffectDef, resourceSize) == 0x98);
static_assert(offsetof(ParticleEffectDef, relocationBase) == 0x9c);
static_assert(sizeof(ParticleContentsDirectory) == ParticleLayout::kDirectoryBytes);
static_assert(offsetof(ParticleContentsDirectory, streamCount) == 8 && offsetof(ParticleContentsDirectory, typeOffset) == 18);
static_assert(offsetof(ParticleContentsDirectory, keyOffset) == 26 && offsetof(ParticleContentsDirectory, colliderCount) == 32);
static_assert(offsetof(ParticleContentsDirectory, forceFieldCount) == 40 && offsetof(ParticleContentsDirectory, polygonCount) == 48);
static_assert(offsetof(ParticleContentsDirectory, polygonVertexEntries) == 52);
static_assert(offsetof(ParticleContentsDirectory, polygonTriangleEntries) == 56);
static_assert(sizeof(ParticleEmitterDef) == ParticleLayout::kEmitterBytes);
static_assert(offsetof(ParticleEmitterDef, streamCount) == 0x38 && offsetof(ParticleEmitterDef, forceSpace) == 0x40);
static_assert(offsetof(ParticleEmitterDef, positionMode) == 0x50 && offsetof(ParticleEmitterDef, startDelay) == 0x58);
static_assert(offsetof(ParticleEmitterDef, emits) == 0x60 && offsetof(ParticleEmitterDef, eventCount) == 0x62);
static_assert(sizeof(ParticleStreamDef) == ParticleLayout::kStreamBytes && offsetof(ParticleStreamDef, spawnWeight) == 0x28);
static_assert(sizeof(ParticleTypeDef) == ParticleLayout::kTypeBytes);
static_assert(offsetof(ParticleTypeDef, renderType) == 0x58 && offsetof(ParticleTypeDef, rotationAxis) == 0x6c);
static_assert(offsetof(ParticleTypeDef, direction) == 0x78 && offsetof(ParticleTypeDef, orientationMode) == 0x84);
static_assert(offsetof(ParticleTypeDef, firstKey) == 0x90 && offsetof(ParticleTypeDef, collisionMode) == 0x98);
static_assert(offsetof(ParticleTypeDef, collisionChance) == 0xa8 && offsetof(ParticleTypeDef, stretchMin) == 0xac);
static_assert(offsetof(ParticleTypeDef, frameDuration) == 0xbc && offsetof(ParticleTypeDef, frameBlendTime) == 0xc0);
static_assert(offsetof(ParticleTypeDef, randomStartFrame) == 0xc4 && offsetof(ParticleTypeDef, collisionBudget) == 0xc8);
static_assert(offsetof(ParticleTypeDef, speedStretch) == 0xcb && offsetof(ParticleTypeDef, keepColour) == 0xd0);
static_assert(offsetof(ParticleTypeDef, materialSlot) == 0xd2);
static_assert(sizeof(ParticleColourKey) == ParticleLayout::kColourKeyBytes && sizeof(ParticleFrameEntry) == ParticleLayout::kFrameBytes);
static_assert(sizeof(EmitterKeyframe) == ParticleLayout::kEmitterKeyBytes && offsetof(EmitterKeyframe, shape) == 0x38);
static_assert(sizeof(EmitterEvent) == ParticleLayout::kEventBytes && sizeof(EmitterPolygon) == ParticleLayout::kPolygonBytes);
static_assert(offsetof(EmitterPolygon, vertexCount) == 0x18);
static_assert(sizeof(ParticleColliderDef) == ParticleLayout::kColliderBytes);
static_assert(sizeof(ParticleForceFieldDef) == ParticleLayout::kForceFieldBytes);
static_assert(sizeof(ParticleColliderKey) == ParticleLayout::kColliderKeyBytes);
static_assert(sizeof(ParticleForceFieldKey) == ParticleLayout::kForceFieldKeyBytes);
static_assert(sizeof(ParticleSpeedPoint) == ParticleLayout::kSpeedPointBytes);
// The load walk reads both kinds of track through the collider's head.
static_assert(offsetof(ParticleForceFieldDef, keyCount) == offsetof(ParticleColliderDef, keyCount) &&
              offsetof(ParticleForceFieldDef, keyStride) == offsetof(ParticleColliderDef, keyStride) &&
              offsetof(ParticleForceFieldDef, name) == offsetof(ParticleColliderDef, name));
