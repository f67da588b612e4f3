// Grounding of points for part building.
#include "Src/Game/Paths/PathPartBuilder.h"

#include "kestro/src/core/symbols/SymbolHandle.h"

namespace Game::PathsLib
{
// Finds ground heights through the terrain services and extrusion widths through the resource
// source, answering false when the needed source is not set. SnapToGround writes its out value on
// every path, starting with the unchanged point, whereas FindGroundHeight leaves the height alone
// on failure.
bool PathPartBuilder::SnapToGround(const fVector3& point, fVector3& out) const
{
    out = point;
    float h = 0.0f;
    if (!FindGroundHeight(point, h))
        return false;
    out = fVector3(point.X(), h, point.Z(), point.W());
    // At height 5 over ground at 3.5 the point is moved, yet the answer is false.
    return point.Y() - h < 1.0f;
}

bool PathPartBuilder::FindGroundHeight(const fVector3& point, float& height) const
{
    if (!HasTerrain())
        return false;
    fVector4 ground = fVector4(point.m);
    const fVector4 extent(kPathGroundSearchHalfRange, 0.0f, 0.0f, 0.0f);
    if (!m_terrain->FindGroundInVerticalLocality(m_terrainEntity, point, extent, ground))
        return false;
    height = ground.X();
    return true;
}

bool PathPartBuilder::FindExtrusionWidth(const SymbolHandle& name, float& width) const
{
    if (name.IsNull() || !m_resources)
        return false;
    return m_resources->FindExtrusionWidth(name, width);
}
} // namespace Game::PathsLib
