// The tree kit's file layout: a little-endian header, a table of levels of detail, then the
// vertex, index, trunk-capsule, texture-name and billboard blocks the header's offsets name.
// Kit units are feet in a left-handed, Y-up frame (x mirrored against the engine's).
#pragma once

#include <cstdint>

namespace TreeKit
{
constexpr uint32_t kMagic = 0x4552544Bu;  // "KTRE"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxLevels = 4;
constexpr uint32_t kTextureNameBytes = 32;
constexpr uint32_t kMaxTextures = 8;
constexpr uint32_t kMaxCapsules = 64;
// Enough for a dense near level; a count above it is damage, not a big tree.
constexpr uint32_t kMaxVertices = 1u << 20;
constexpr uint32_t kMaxBillboardTexels = 1u << 16;

struct Vertex
{
    float position[3];
    float normal[3];
    float uv[2];
    float windWeight;  // 0 at the root, 1 at the leaf tips: how far the wind moves the vertex
    uint32_t texture;  // index into the texture names
};
static_assert(sizeof(Vertex) == 40, "tree vertices are 40 bytes");

struct Capsule
{
    float a[3];
    float b[3];
    float radius;
};
static_assert(sizeof(Capsule) == 28, "trunk capsules are 28 bytes");

struct Level
{
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstIndex;
    uint32_t indexCount;
};

struct Wind
{
    float frequency;  // sway cycles per second at strength 1
    float amplitude;  // tip displacement in feet at strength 1
    float gustFrequency;
    float gustAmplitude;
};

struct Header
{
    uint32_t magic;
    uint32_t version;
    uint32_t fileBytes;  // the whole file, header included
    uint32_t levelCount;
    float extentsMin[3];
    float extentsMax[3];
    Wind wind;
    Level levels[kMaxLevels];
    uint32_t vertexOffset;  // every block offset counts from the start of the file
    uint32_t vertexCount;
    uint32_t indexOffset;
    uint32_t indexCount;
    uint32_t capsuleOffset;
    uint32_t capsuleCount;
    uint32_t textureOffset;
    uint32_t textureCount;
    float billboardSize[2];  // width and height in feet
    uint32_t billboardOffset;  // RGBA8 texels, row 0 at the top
    uint32_t billboardTexels[2];
};
static_assert(sizeof(Header) == 172, "the tree header is 172 bytes");
} // namespace TreeKit
