// Per-base-tree instancing of a view: two sets of instance streams per kind (3D trees, one
// stream per level; billboards, one stream), written in turn so a frame never writes what the
// previous frame's draws still read. Render thread only.
#pragma once

#include "render/trees/graphics/CInstancingMgrf3d.h"

#include <cstdint>
#include <vector>

struct frSpeedTreeKitInstance;
namespace TreeKit
{
struct VertexDecl;
}

// One visible 3D instance as the cull lists it (24 bytes).
struct TreeVisibleEntry
{
    const frSpeedTreeKitInstance* instance;
    uint32_t lodBlend;  // the record's word at 44
    int32_t lod;
    uint32_t fade;  // the record's word at 28
};
static_assert(sizeof(TreeVisibleEntry) == 24, "visible entries are 24 bytes");

// The 52-byte record of stream 1.
struct TreeInstanceRecord
{
    float position[3];
    float scale;
    float up[3];
    uint32_t fade;
    float right[3];
    uint32_t lodBlend;
    uint32_t tag;
};
static_assert(sizeof(TreeInstanceRecord) == 52, "instance records are 52 bytes");

struct TreeInstancingSet
{
    CInstancingMgrf3d managers[2];
    uint32_t current = 0;
    bool result = false;
};

struct TreePerBaseInstancing
{
    TreeInstancingSet trees3d;
    TreeInstancingSet billboards;
};

// Stream 1: three float4 and one uint.
const TreeKit::VertexDecl& TreeInstanceVertexDecl();

// Sets up what is missing: a stream that already has its buffer is kept (a set whose earlier
// set-up failed is set up again without making its good streams twice). The set's result.
bool InitTreeInstanceStreams(TreeInstancingSet& set, uint32_t lods, std::vector<CGeometryBufferRI>* geometry);
bool InitBillboardInstanceStreams(TreeInstancingSet& set, std::vector<CGeometryBufferRI>* billboard);
// Writes every entry into its level's stream of the next manager; levels outside [0, lods) and
// streams without a buffer receive nothing.
bool UpdateTreeInstances(TreeInstancingSet& set, uint32_t lods, const TreeVisibleEntry* entries, uint32_t count);
// Copies the cells' ready-made records contiguously; the number written.
uint32_t UpdateBillboardInstances(TreeInstancingSet& set, const TreeInstanceRecord* const* cells,
                                  const uint32_t* cellCounts, uint32_t cellCount);
void ReleaseInstanceStreams(TreePerBaseInstancing& record);
