// Conversions between a track element's placement and its join points, for the editing scripts:
// where to place an element so that it starts on a join point, and the join points at the start
// and end of an element placed by a transform.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "scripting/game/JoinPointData.h"

namespace Game::TrackLib
{
class TrackResourceSource;

namespace TrackElement
{
fTransformQ GetTransformForStartPoint(const TrackResourceSource& resources, EntityID trackEntity,
                                      const fStringA& elementName, const JoinPointData& joinPoint, float scale);
JoinPointData GetStartPointForTransform(const TrackResourceSource& resources, EntityID trackEntity,
                                        const fStringA& elementName, const fTransformQ& placement, float scale);
JoinPointData GetEndPointForTransform(const TrackResourceSource& resources, EntityID trackEntity,
                                      const fStringA& elementName, const fTransformQ& placement, float scale);
// Single-precision arc sine by the polynomial the twist measurement is defined with.
float Asin(float x);
} // namespace TrackElement
} // namespace Game::TrackLib
