// A rail's render geometry as data: the curve sampled once per bone that a drawn part of the
// track mesh hangs on (one block of 3x4 frames), and per drawn part its instance records, single
// instances for repeated parts and two-record quads for strips. The renderer side registers the
// block and links the records; this side only computes them.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <vector>

namespace Game::TrackLib
{
class RailCurve;
class TrackMesh;
struct TrackMeshPart;

struct RailMeshElement
{
    float length = 0.0f;
    float count = 0.0f;
    float offset = 0.0f;  // 0.5 for centred bones
    uint32_t firstFrame = 0;
    uint32_t frameCount = 0;
};
static_assert(sizeof(RailMeshElement) == 20, "the rail mesh element entry");

struct RailInstanceRecord
{
    uint64_t frame;
    float v;
    float u;
    float s;
    uint32_t colour;  // 0xAARRGGBB
};
static_assert(sizeof(RailInstanceRecord) == 24, "the rail instance record");

struct RailPartInstances
{
    uint32_t part = 0;     // index in the track mesh's parts
    bool strip = false;    // records come in quads of two
    std::vector<RailInstanceRecord> records;
};

struct RailMeshColours
{
    float ramp[2] = {0.0f, 0.0f};
    fVector4 colour[2] = {fVector4(1, 1, 1, 1), fVector4(1, 1, 1, 1)};
};

struct RailMeshSet
{
    std::vector<RailMeshElement> elements;  // one per bone of the track mesh
    std::vector<fTransform> frames;         // the instance block, in element order
    std::vector<RailPartInstances> parts;   // drawn parts in part order

    // Frame i as the block's row-major 3x4 matrix.
    void FrameMatrix(uint32_t i, float out[12]) const;
};

namespace RailMesh
{
void Build(RailMeshSet& out, const RailCurve& curve, const TrackMesh& mesh, const RailMeshColours& colours,
           const fStringA& meshGroup, bool capNear, bool capFar);
void BuildRepeatedElement(const RailMeshSet& set, const TrackMeshPart& part, const RailMeshColours& colours,
                          RailPartInstances& out);
void BuildStripElement(const RailMeshSet& set, const TrackMeshPart& part, const RailMeshColours& colours,
                       RailPartInstances& out);
uint32_t PackColour(const fVector4& colour);
} // namespace RailMesh
} // namespace Game::TrackLib
