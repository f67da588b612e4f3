// Writes particle effects in their stored form: the 160-byte header and the contents block in the
// order the loader walks it, with every offset, count and directory entry filled in. Tests,
// fuzz seeds and the content build use it.
#pragma once

#include "render/particles/ParticleEffectDef.h"

#include <cstdint>
#include <string>
#include <vector>

struct ParticleStreamDesc
{
    uint32_t typeIndex = 0;
    float spawnWeight = 1.0f;
    std::string name;
    std::vector<ParticleSpeedPoint> speedCurve{{0.0f, 1.0f, 1.0f, 0}, {1.0f, 1.0f, 1.0f, 0}};
};

struct ParticleEventDesc
{
    std::string name;
    float time = 0.0f;
    float value = 0.0f;
};

struct ParticlePolygonDesc
{
    std::vector<EmitterPolygonVertex> vertices;
    std::vector<EmitterPolygonTriangle> triangles;
    std::vector<EmitterPolygonEdge> edges;
};

struct ParticleEmitterDesc
{
    // The stored fields; the writer fills the pointers, counts and strides.
    ParticleEmitterDef def{};
    std::string name;
    std::vector<EmitterKeyframe> keys;
    std::vector<ParticleStreamDesc> streams;
    std::vector<ParticleEventDesc> events;
    ParticlePolygonDesc polygon;  // written when def.shapeType is 12
};

struct ParticleFrameDesc
{
    std::string name;
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float time = 0.0f;
    float ratio = 1.0f;
};

struct ParticleTypeDesc
{
    ParticleTypeDef def{};  // the writer fills keys, counts, first key and frame, names
    std::string name, modelName, deathEffect, impactEffect, trailEffect;
    std::vector<ParticleColourKey> keys;
    std::vector<ParticleFrameDesc> frames;
};

struct ParticleTrackDesc
{
    uint32_t kind = 0;
    uint32_t typeMask = ~0u;
    float innerRadius = 0.0f, outerRadius = 0.0f, maximumForce = 0.0f;  // force fields
    float duration = 1.0f;
    bool loop = false;
    std::string name;
    std::vector<ParticleColliderKey> colliderKeys;
    std::vector<ParticleForceFieldKey> forceKeys;
};

struct ParticleEffectDesc
{
    std::string name, material0, material1, material2;
    // The texture resource ("NAME:tex") an archive writer binds to the header's texture slot; the
    // stored image itself leaves the slot empty.
    std::string texture;
    uint32_t sortMode = 0;
    uint32_t spaceMode = 0;
    float prewarmTime = 0.0f;
    std::vector<ParticleEmitterDesc> emitters;
    std::vector<ParticleTypeDesc> types;
    std::vector<ParticleTrackDesc> colliders;
    std::vector<ParticleTrackDesc> forceFields;
};

struct ParticleEffectImage
{
    std::vector<uint8_t> header;    // 160 bytes
    std::vector<uint8_t> contents;  // 8-byte multiple
    uint64_t polygonOffset = 0;     // first shape-12 record, for tests that damage one
};

namespace ParticleContentWriter
{
// Keys a desc may leave empty get defaults: two emitter keyframes {0, 1} and one white colour key.
ParticleEffectImage Write(const ParticleEffectDesc& desc);
// A small effect of one emitter, one stream and one sprite type.
ParticleEffectDesc SimpleEffect(const char* name);
} // namespace ParticleContentWriter
