// What the tree kit hands its render interface for one loaded tree: the 3D render states per
// pass, the draw calls of every level of detail, the billboard shape and images, the wind's
// shader values and the level-of-detail distances. Plain data; pointers into a kit tree stay
// valid while that tree is loaded.
#pragma once

#include "render/trees/kit/KitRenderState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TreeKit
{
class KitTree;

struct DrawCall
{
    int32_t renderStateIndex = 0;
    uint32_t vertexCount = 0;
    const void* vertices = nullptr;
    uint32_t indexCount = 0;
    bool indices32 = true;
    const void* indices = nullptr;
};

struct BillboardData
{
    float width = 0, top = 0, bottom = 0;
    std::vector<float> cutoutPoints;  // (s, t) pairs in 0..1
    std::vector<uint16_t> cutoutIndices;
    bool horizontal = false;
    float horizontalPositions[4][3] = {};
    float horizontalTexCoords[4][2] = {};
    std::vector<float> images;  // four floats per image
    std::vector<uint8_t> rotated;  // one per image: stored rotated
    uint32_t CutoutCount() const { return uint32_t(cutoutPoints.size() / 2); }
    uint32_t ImageCount() const { return uint32_t(images.size() / 4); }
};

struct WindShaderValues
{
    float rows[19][4] = {};
    float treeValues[6] = {};  // the tree constants' wind words, in their order
    bool options[28] = {};
};

struct LodDistances
{
    float highDetail3D = 0, lowDetail3D = 0, billboardStart = 0, billboardRange = 0;
    bool present = true;
};

struct TreeRenderData
{
    std::string fileName;
    int32_t renderStateCount = 0;  // N: records per pass
    std::vector<RenderStateRecord> states[kPassCount];
    RenderStateRecord billboardStates[kPassCount];
    bool hasDepthStates = false;
    bool hasShadowStates = false;
    std::vector<std::vector<DrawCall>> lods;
    BillboardData billboard;
    const WindShaderValues* wind = nullptr;  // null: the tree has no wind object
    WindShaderValues windValues;
    LodDistances lod;
    bool grass = false;
};

// The vertex declaration of the kit's 40-byte tree vertex.
const VertexDecl& TreeVertexDecl();
// The billboard vertex: position and w, then the texture coordinates (24 bytes).
const VertexDecl& BillboardVertexDecl();
// Fills `out` from a loaded tree (one render state per pass naming the tree's textures, one
// draw call per level, the billboard's rectangle as its cut-out); false for an empty tree.
bool BuildTreeRenderData(const KitTree& tree, const char* fileName, TreeRenderData& out);
// Refreshes the wind values and LOD distances from the tree's current state.
void UpdateTreeRenderData(const KitTree& tree, TreeRenderData& data);
// Refreshes the wind values alone. The wind advances on a world task while the render thread
// draws the tree: it reads the LOD distances and the wind pointer, which this leaves as they are
// (the wind values themselves are read under the graphics entry's lock).
void UpdateTreeWindValues(const KitTree& tree, TreeRenderData& data);
} // namespace TreeKit
