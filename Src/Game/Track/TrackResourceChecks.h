// Layout checks of the track's resources read in place: every pointer, count and name of a
// "trackmesh", "trackelement" or "xtrkspl" datum must be the archive's own before it is linked.
#pragma once

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace Game::TrackLib
{
bool CheckTrackMeshData(const ResourceDataCheck& check, const void* data);
bool CheckTrackElementData(const ResourceDataCheck& check, const void* data);
bool CheckTrackSplineSetData(const ResourceDataCheck& check, const void* data);
} // namespace Game::TrackLib
