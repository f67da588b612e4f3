/*
 * Answers the path network's two ground questions by passing them to the static ground queries
 * with the held terrains; nothing is kept between calls.
 */
#include "Src/Game/TerrainEditor/TerrainPathGround.h"

#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"

namespace Game::Terrain
{
bool TerrainPathGround::FindGroundInVerticalLocality(EntityID terrain, const fVector3& point, const fVector4& extent,
                                                     fVector4& outGround) const
{
    // On false outGround keeps its earlier value, so the result must be checked first.
    return TerrainGroundQueries::FindGroundInVerticalLocality(m_terrains, terrain,
                                                              fVector4(point.X(), point.Y(), point.Z(), 0.0f), extent,
                                                              outGround);
}

int32_t TerrainPathGround::TestFootprint(EntityID terrain, const PathsLib::PathOutline& outline, float maxSlopeAngle) const
{
    // The result is a GroundTestResult as an integer: 0 is good ground, 1 and 2 are failures.
    return TerrainGroundQueries::TestFootprintGround(m_terrains, terrain, outline.Data(), uint32_t(outline.Count()),
                                                     fVector4(maxSlopeAngle, 0.0f, 0.0f, 0.0f));
}
} // namespace Game::Terrain
