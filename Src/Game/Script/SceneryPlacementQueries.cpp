// The region accumulator and the drag-axis point of the scenery class.
#include "Src/Game/Script/SceneryPlacementQueries.h"

#include "render/views/CameraComponentManager.h"
#include "scripting/game/PlacementMaths.h"

#include <cfloat>
#include <cmath>

namespace Game::LuaScript::API
{
namespace M = Game::PlacementLib::Maths;

// Measures boxes along a grid's axes and finds the point of a drag axis nearest a screen point.
// The builder keeps running bounds along the grid's x and z and in world height; AddBox widens
// them and Result turns them into a region. The bounds start inverted, low at FLT_MAX and high at
// -FLT_MAX, so the first box replaces both. SceneryAxisPoint turns a screen point into a camera
// ray and hands it to NearestAxisParameter.
SceneryGridRegionBuilder::SceneryGridRegionBuilder(const Game::PlacementLib::LocalGrid& grid)
    : m_orientation(grid.orientation), m_x(M::Rotate(grid.orientation, M::V3(1.0f, 0.0f, 0.0f))),
      m_z(M::Rotate(grid.orientation, M::V3(0.0f, 0.0f, 1.0f))), m_lo{FLT_MAX, FLT_MAX, FLT_MAX}, m_hi{-FLT_MAX, -FLT_MAX, -FLT_MAX}
{
}

void SceneryGridRegionBuilder::AddBox(const fTransformQ& box, const fVector3& e)
{
    // Half extents: the four sign pairs of x and z cover the footprint's corners, and the first
    // two also differ in y.
    const fVector3 corners[4] = {M::V3(e[0], e[1], e[2]), M::V3(-e[0], -e[1], -e[2]), M::V3(-e[0], -e[1], e[2]),
                                 M::V3(e[0], -e[1], -e[2])};
    for (int i = 0; i < 4; ++i)
    {
        const fVector3 c = M::Add(box.position, M::Rotate(box.orientation, corners[i]));
        const float along[2] = {M::Dot(c, m_x), M::Dot(c, m_z)};
        for (int k = 0; k < 2; ++k)
        {
            const int axis = k == 0 ? 0 : 2;
            m_lo[axis] = along[k] < m_lo[axis] ? along[k] : m_lo[axis];
            m_hi[axis] = along[k] > m_hi[axis] ? along[k] : m_hi[axis];
        }
        // The height range from the first two corners (the top and the bottom of the box).
        if (i < 2)
        {
            m_lo[1] = c[1] < m_lo[1] ? c[1] : m_lo[1];
            m_hi[1] = c[1] > m_hi[1] ? c[1] : m_hi[1];
        }
    }
}

SceneryGridRegion SceneryGridRegionBuilder::Result() const
{
    SceneryGridRegion out;
    // With no box added the bounds are still inverted, so the default region is returned.
    for (int i = 0; i < 3; ++i)
        if (!(m_lo[i] <= m_hi[i]))
            return out;
    out.size = M::V3(m_hi[0] - m_lo[0], m_lo[1] - m_hi[1], m_hi[2] - m_lo[2]);
    // Midway along both grid axes, at the lowest height: x bounds of 2 and 6 give 4 along m_x.
    const fVector3 centre = M::Add(M::Add(M::Scale(m_x, (m_lo[0] + m_hi[0]) * 0.5f), M::V3(0.0f, m_lo[1], 0.0f)),
                                   M::Scale(m_z, (m_lo[2] + m_hi[2]) * 0.5f));
    out.transform = fTransformQ{m_orientation, centre};
    return out;
}

float NearestAxisParameter(const fVector3& origin, const fVector3& axis, const fVector3& O, const fVector3& D)
{
    const float J = M::Dot(D, D);
    const float K = M::Dot(D, axis);
    const float Lden = M::Dot(axis, axis) * J - K * K;
    // Zero for parallel lines or a zero axis or direction; there is no single nearest point, so
    // the origin is chosen.
    if (Lden == 0.0f)
        return 0.0f;
    const fVector3 w = M::Sub(origin, O);
    // Origin 0, axis (2, 0, 0), O (3, 5, 0) and D (0, -1, 0) give 6 / 4 = 1.5, so the axis need
    // not be unit length.
    return (K * M::Dot(w, D) - M::Dot(w, axis) * J) / Lden;
}

bool SceneryAxisPoint(CameraComponentManager& cameras, EntityID camera, const fVector3& origin, const fVector3& axis,
                      const float screen[2], fVector3& out)
{
    const float a[3] = {origin[0], origin[1], origin[2]};
    const float b[3] = {origin[0] + axis[0], origin[1] + axis[1], origin[2] + axis[2]};
    float s0[4], s1[4];
    cameras.WorldToScreen(camera, a, s0);
    cameras.WorldToScreen(camera, b, s1);
    float u[2] = {s1[0] - s0[0], s1[1] - s0[1]};
    const float length = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    // An axis seen end on has no screen direction; zero then leaves p at the origin's image.
    if (length > 0.0f)
        u[0] /= length, u[1] /= length;
    else
        u[0] = u[1] = 0.0f;
    // From (100, 100) with u (0.6, 0.8), a cursor at (150, 100) gives along 30 and p (118, 124).
    const float along = (screen[0] - s0[0]) * u[0] + (screen[1] - s0[1]) * u[1];
    const float p[2] = {s0[0] + along * u[0], s0[1] + along * u[1]};
    uint64_t hit = 0;
    float O[3], D[3];
    if (!cameras.ScreenPointToRay(p[0], p[1], hit, O, D) || EntityID(hit) != camera)
        return false;
    const float t = NearestAxisParameter(origin, axis, M::V3(O[0], O[1], O[2]), M::V3(D[0], D[1], D[2]));
    out = M::Scale(axis, t);
    return true;
}
} // namespace Game::LuaScript::API
