// The surface meshes of a path part: the walking surface, the underside of raised parts, the
// fascia along a raised ordinary path's edges and the end caps at its free ends. Indices of each
// mesh count from that mesh's first vertex.
#pragma once

#include "Src/Game/Paths/IPathPart.h"

namespace Game::PathsLib
{
class PathChangeList;
class PathSystem;

namespace PathEdit
{
// Top, underside and fascia are cleared first. With `triangulate` the surface is a constrained
// triangulation of the outline (plazas, join parts), otherwise a fan around the outline's mean.
void BuildSurfaceMeshes(const PathOutline& outline, const fArray<PathEdgeElement>& elements, bool grounded,
                        const fVector4& up, int32_t subdivisions, const PathType& type, PathSurfaceMesh& top,
                        PathSurfaceMesh& underside, PathSurfaceMesh& fascia, bool triangulate);
// Groups 0 to 2 of the render info from the part's outline and elements (group 3 is the caller's).
void BuildPathPartRenderGeometry(const PathOutline& outline, const fArray<PathEdgeElement>& elements, bool grounded,
                                 const fVector4& up, int32_t subdivisions, const PathType& type,
                                 PathPartRenderInfo& info, bool triangulate);
// False when the triangulator refuses the outline (the caller then fans it).
bool TriangulateSurface(const PathOutline& outline, const fVector4& up, bool grounded, PathSurfaceMesh& top,
                        PathSurfaceMesh& underside);
void BuildElevatedEdgeMesh(const fArray<PathEdgeElement>& elements, const fVector4& up, int32_t subdivisions,
                           PathSurfaceMesh& fascia);
// One point run per end crossing (one closed loop without crossings), each side edge sampled at
// the side offset into the run its end index names.
fArray<PathOutline>& GroupEdgeElements(fArray<PathOutline>& groups, const fArray<PathEdgeElement>& elements,
                                       float offset, int32_t subdivisions);
// End faces at a raised part's free ends: ends without a connection, or connected to a join part
// that is not drawn as path. Nothing for a grounded part.
void BuildEndCapMesh(const PathPartRef& part, const PathSystem& system, PathEndCapMesh& out,
                     const PathChangeList* list);
} // namespace PathEdit
} // namespace Game::PathsLib
