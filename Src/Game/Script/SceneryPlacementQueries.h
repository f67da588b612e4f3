// The geometry behind the scenery class's region and drag-axis queries: the grid-aligned region
// that boxes cover (its bottom centre and its size, the height given as bottom minus top), and the
// point of a drag axis nearest the ray under a screen point. Pure functions but the camera lookups.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "scripting/game/LocalGrid.h"

class CameraComponentManager;

namespace Game::LuaScript::API
{
struct SceneryGridRegion
{
    fVector3 size{0.0f, 0.0f, 0.0f, 0.0f};
    fTransformQ transform{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
};

// Ranges along the grid's right and forward axes and in world height, widened box by box by four
// corners of each box; an empty builder gives the zero size and the identity transform.
class SceneryGridRegionBuilder
{
public:
    explicit SceneryGridRegionBuilder(const Game::PlacementLib::LocalGrid& grid);
    // A box centred on the transform's position with these half extents.
    void AddBox(const fTransformQ& box, const fVector3& halfExtents);
    SceneryGridRegion Result() const;

private:
    fQuaternion m_orientation;
    fVector3 m_x, m_z;
    float m_lo[3], m_hi[3];
};

// The parameter t of the axis line origin + t axis nearest the ray O + s D (0 when they are
// parallel, or either is zero).
float NearestAxisParameter(const fVector3& origin, const fVector3& axis, const fVector3& rayOrigin, const fVector3& rayDirection);

// t axis for the ray through the screen point moved onto the axis's screen image; false when no
// ray is found or it passes through another camera than `camera`.
bool SceneryAxisPoint(CameraComponentManager& cameras, EntityID camera, const fVector3& origin, const fVector3& axis,
                      const float screen[2], fVector3& out);
} // namespace Game::LuaScript::API
