// A terrain decal and its outline as the decal set keeps them. The decal owns its outline and
// its list of piece types (the piece types themselves belong to the set's pieces).
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
struct DecalPieceType;

// A point of the x-z plane, metres.
struct DecalPoint2
{
    float x;
    float z;
};

// One cubic segment; it ends at the next segment's start (the last at the first's).
struct DecalCubicSegment
{
    DecalPoint2 start;
    DecalPoint2 control1;
    DecalPoint2 control2;
};

struct DecalConvexPart
{
    DecalPoint2 boxMin;
    DecalPoint2 boxMax;
    uint16_t firstIndex;
    uint16_t endIndex;  // one past the part's last entry of the index list
};

struct TerrainDecalOutline
{
    fArray<DecalCubicSegment> segments;
    fArray<DecalPoint2> polygonPoints;
    fArray<uint16_t> indices;
    fArray<DecalConvexPart> convexParts;
    uint32_t largestPartIndexCount = 0;
};

struct TerrainDecal
{
    uint64_t id = 0;
    VoxelBox voxelBox = VoxelBox::Empty();
    TerrainDecalOutline* outline = nullptr;
    fArray<DecalPieceType*> pieceTypes;
    // The height slab the decal applies in, metres.
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
};

// Frees the outline's four arrays (last declared first) and the outline, then the piece-type
// list, then the decal. A null decal is ignored.
void ReleaseTerrainDecal(TerrainDecal* decal);
} // namespace Game::Terrain
